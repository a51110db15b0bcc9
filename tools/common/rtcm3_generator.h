// A small RTCM 3 stream of its own, for the demo and the tests: the station position (1005)
// and multi-signal messages (MSM4: 1074 GPS, 1094 Galileo, 1124 BeiDou) for a handful of
// simulated satellites, one epoch a second, each frame with its CRC-24Q.
//
// The observations are made up (ranges that drift slowly and smoothly, steady signal
// strengths); they are well-formed, not physically meaningful.
#pragma once

#include <cstdint>
#include <vector>

namespace zr_tools {

struct rtcm3_station {
    double latitude_deg = 48.1372;
    double longitude_deg = 11.5756;
    double height_m = 520.0;
    uint16_t id = 1;  // 12 bits
};

// Earth-centred, earth-fixed coordinates (WGS 84) of a geodetic position, metres.
void ecef_of(double latitude_deg, double longitude_deg, double height_m, double xyz[3]);

// The frame of one message: preamble, length, payload, CRC. The payload holds at most 1023
// bytes.
std::vector<uint8_t> rtcm3_frame_of(const std::vector<uint8_t> &payload);

// The 1005 message (payload only) for the station.
std::vector<uint8_t> station_message(const rtcm3_station &station);

// The frames of the epoch at gps_ms (milliseconds since the GPS time origin, 1980-01-06):
// 1005 when with_station, then 1074, 1094, 1124; the last MSM says that no more follow.
std::vector<uint8_t> generate_epoch(const rtcm3_station &station, uint64_t gps_ms,
                                    bool with_station);

// Now, in GPS milliseconds (GPS time runs 18 s ahead of UTC since 2017).
uint64_t gps_ms_now();

// The message types of one epoch, in order, for the given with_station.
std::vector<uint16_t> epoch_types(bool with_station);

}  // namespace zr_tools
