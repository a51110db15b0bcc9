/*
 * Builds GGA sentences from a position and a time, and sorts given lines by whether they are
 * usable GGA. Both directions share nmea_checksum, so the two agree on which characters are
 * summed. No state is kept between calls.
 */
#include "tools/common/nmea.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace zr_tools {

namespace {

// "ddmm.mmmmm" (degrees_digits 2) or "dddmm.mmmmm" (3), never "60.00000" minutes.
std::string degrees_minutes(double value, int degrees_digits) {
    // Rounding to whole units before the split lets a carry reach the degrees: 48.99999999 becomes
    // 294000000 units, hence "4900.00000". The sign is dropped here; make_gga turns it into the
    // hemisphere letter.
    const long long total = std::llround(std::fabs(value) * 60.0 * 100000.0);  // 1e-5 minutes
    const long long degrees = total / (60LL * 100000);
    const long long minutes_e5 = total % (60LL * 100000);
    char text[32];
    std::snprintf(text, sizeof text, "%0*lld%02lld.%05lld", degrees_digits, degrees,
                  minutes_e5 / 100000, minutes_e5 % 100000);
    return text;
}

}  // namespace

std::string nmea_checksum(const std::string &body) {
    unsigned sum = 0;
    // XORs what lies between a leading '$' and the '*', both optional, so whole sentences and bare
    // bodies give the same sum.
    for (size_t i = body.empty() || body[0] != '$' ? 0 : 1; i < body.size() && body[i] != '*'; ++i)
        sum ^= static_cast<unsigned char>(body[i]);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", sum & 0xFF);
    return hex;
}

std::string make_gga(double latitude_deg, double longitude_deg, double height_m, int64_t utc_ms) {
    // The second remainder brings times before 1970 into the day: -1 becomes 86399999, printed as
    // "235959.99". Hundredths are cut, not rounded, so they cannot reach 100.
    const int64_t day_ms = ((utc_ms % 86400000) + 86400000) % 86400000;
    char time[16];
    std::snprintf(time, sizeof time, "%02d%02d%02d.%02d", static_cast<int>(day_ms / 3600000),
                  static_cast<int>(day_ms / 60000 % 60), static_cast<int>(day_ms / 1000 % 60),
                  static_cast<int>(day_ms % 1000 / 10));
    char height[32];
    std::snprintf(height, sizeof height, "%.3f", height_m);
    const std::string body =
        "$GPGGA," + std::string(time) + "," + degrees_minutes(latitude_deg, 2) + "," +
        (latitude_deg < 0 ? "S" : "N") + "," + degrees_minutes(longitude_deg, 3) + "," +
        (longitude_deg < 0 ? "W" : "E") + ",1,12,1.0," + height + ",M,0.000,M,,";
    return body + "*" + nmea_checksum(body) + "\r\n";
}

nmea_line classify_nmea_line(const std::string &line) {
    std::string s = line;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    if (s.empty()) return nmea_line::empty;
    // The length test must come first, as it makes s[6] and the compare at 3 valid.
    if (s.size() < 7 || s[0] != '$' || s[6] != ',') return nmea_line::not_nmea;
    if (s.compare(3, 4, "GGA,") != 0) return nmea_line::other_sentence;
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            return nmea_line::malformed;
    const size_t star = s.find('*');
    // A sentence without a checksum is accepted; once there is a '*', exactly two characters must
    // follow.
    if (star == std::string::npos) return nmea_line::gga;
    if (star + 3 != s.size()) return nmea_line::malformed;
    std::string stated = s.substr(star + 1);
    for (char &c : stated) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return stated == nmea_checksum(s.substr(0, star)) ? nmea_line::gga : nmea_line::bad_checksum;
}

bool is_gga(const std::string &line) { return classify_nmea_line(line) == nmea_line::gga; }

}  // namespace zr_tools
