// NMEA 0183 sentences for the position reports: the checksum, a GGA sentence made by the
// library from a fixed position and the current UTC time, and the test of a GGA sentence
// read from a file.
#pragma once

#include <cstdint>
#include <string>

namespace zr_tools {

// The XOR of the characters between '$' and '*' (or the end), as two upper-case hex digits.
std::string nmea_checksum(const std::string &body);

// The library's GGA sentence (zr_nmea_format_gga) of a fix of 12 satellites at HDOP 1.0:
// "$GPGGA,hhmmss.ss,ddmm.mmmmm,N,dddmm.mmmmm,E,1,12,1.0,h.hhh,M,0.000,M,,*CS\r\n" for the
// position at utc_ms (milliseconds since 1970, UTC); "" for a position the library refuses
// (latitude outside [-90, 90], longitude outside [-180, 180], a height not within 1e6 m).
std::string make_gga(double latitude_deg, double longitude_deg, double height_m, int64_t utc_ms);

// The GGA sentence with its time of day (the first field) that of utc_ms, its checksum made
// anew, ending in "\r\n"; the position and the rest as they were.
std::string gga_at_time(const std::string &gga, int64_t utc_ms);

// What a line of an NMEA source is to the position reports.
enum class nmea_line {
    gga,             // a GGA sentence to report
    other_sentence,  // another NMEA sentence (RMC, GSV, a maker's own $P... such as $PUBX,
                     // an encapsulated !AIVDM): not a position, skipped
    bad_checksum,    // a GGA sentence whose checksum is wrong
    malformed,       // a GGA sentence with control or non-ASCII characters, or a bad '*' part
    not_nmea,        // text that is no NMEA sentence
    empty,
};
nmea_line classify_nmea_line(const std::string &line);

// A GGA sentence of any talker ("$xxGGA,") whose checksum, when it has one, is right. line
// may end in "\r\n" or "\n".
bool is_gga(const std::string &line);

}  // namespace zr_tools
