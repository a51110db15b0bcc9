#include "tools/common/nmea.h"

#include <cctype>
#include <cstdio>

#include "zr_ntrip.h"

namespace zr_tools {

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

namespace {

// "hhmmss.ss" of the time of day of utc_ms.
std::string time_of_day(int64_t utc_ms) {
    const int64_t day_ms = ((utc_ms % 86400000) + 86400000) % 86400000;
    char time[16];
    std::snprintf(time, sizeof time, "%02d%02d%02d.%02d", static_cast<int>(day_ms / 3600000),
                  static_cast<int>(day_ms / 60000 % 60), static_cast<int>(day_ms / 1000 % 60),
                  static_cast<int>(day_ms % 1000 / 10));
    return time;
}

// The sentence's address: "GPGGA", "PUBX"; upper-case letters and digits, then ',' or '*'
// (or the end).
bool has_address(const std::string &s) {
    size_t i = 1;
    while (i < s.size() && i <= 16 &&
           (std::isupper(static_cast<unsigned char>(s[i])) ||
            std::isdigit(static_cast<unsigned char>(s[i]))))
        ++i;
    return i >= 3 && (i == s.size() || s[i] == ',' || s[i] == '*');
}

}  // namespace

std::string gga_at_time(const std::string &gga, int64_t utc_ms) {
    std::string s = gga;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    const size_t star = s.find('*');
    if (star != std::string::npos) s.erase(star);
    const size_t first = s.find(',');
    const size_t second = first == std::string::npos ? first : s.find(',', first + 1);
    if (second == std::string::npos) return gga;
    s.replace(first + 1, second - first - 1, time_of_day(utc_ms));
    return s + "*" + nmea_checksum(s) + "\r\n";
}

std::string make_gga(double latitude_deg, double longitude_deg, double height_m, int64_t utc_ms) {
    char sentence[ZR_NMEA_GGA_SIZE];
    const int32_t length = zr_nmea_format_gga(sentence, sizeof sentence, latitude_deg,
                                              longitude_deg, height_m, 1, 12, 1.0, utc_ms);
    return length > 0 ? std::string(sentence, static_cast<size_t>(length)) : std::string();
}

nmea_line classify_nmea_line(const std::string &line) {
    std::string s = line;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    if (s.empty()) return nmea_line::empty;
    // '$' and an address, or '!' for the encapsulated sentences (AIS).
    if ((s[0] != '$' && s[0] != '!') || !has_address(s)) return nmea_line::not_nmea;
    if (s[0] != '$' || s.size() < 7 || s[6] != ',' || s.compare(3, 4, "GGA,") != 0)
        return nmea_line::other_sentence;
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            return nmea_line::malformed;
    const size_t star = s.find('*');
    if (star == std::string::npos) return nmea_line::gga;
    if (star + 3 != s.size()) return nmea_line::malformed;
    std::string stated = s.substr(star + 1);
    for (char &c : stated) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return stated == nmea_checksum(s.substr(0, star)) ? nmea_line::gga : nmea_line::bad_checksum;
}

bool is_gga(const std::string &line) { return classify_nmea_line(line) == nmea_line::gga; }

}  // namespace zr_tools
