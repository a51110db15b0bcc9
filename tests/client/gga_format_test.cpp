// GGA sentences from numbers (zr_nmea_format_gga): a table of positions against sentences
// computed apart from the library (by a reference script with decimal rounding; the first
// row is the sentence the command-line client sent before it used this function), each
// parsed back into its numbers; the refusals of bad input; the capacity.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "zr_ntrip.h"

namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_value = std::numeric_limits<double>::infinity();

struct position {
    double lat, lon, alt;
    int32_t fix, satellites;
    double hdop;
    int64_t utc_ms;
};

std::string format(const position &p, int32_t *result = nullptr) {
    char buffer[ZR_NMEA_GGA_SIZE];
    std::memset(buffer, 'x', sizeof buffer);
    const int32_t r = zr_nmea_format_gga(buffer, sizeof buffer, p.lat, p.lon, p.alt, p.fix,
                                         p.satellites, p.hdop, p.utc_ms);
    if (result != nullptr) *result = r;
    return r > 0 ? std::string(buffer, static_cast<size_t>(r)) : std::string();
}

std::vector<std::string> fields_of(const std::string &s) {
    std::vector<std::string> out{""};
    for (char c : s.substr(0, s.find('*'))) {
        if (c == ',') out.emplace_back();
        else out.back() += c;
    }
    return out;
}

// "ddmm.mmmmm" and its hemisphere back into degrees.
double degrees_of(const std::string &text, const std::string &hemisphere, int degree_digits) {
    const double whole = std::stod(text.substr(0, static_cast<size_t>(degree_digits)));
    const double minutes = std::stod(text.substr(static_cast<size_t>(degree_digits)));
    const double value = whole + minutes / 60.0;
    return hemisphere == "S" || hemisphere == "W" ? -value : value;
}

TEST(gga_format, positions_give_the_sentences_computed_apart) {
    const struct {
        position p;
        const char *sentence;
    } rows[] = {
        {{48.1372, 11.5756, 520, 1, 12, 1.0, 1797855870720},
         "$GPGGA,122430.72,4808.23200,N,01134.53600,E,1,12,1.0,520.000,M,0.000,M,,*5A\r\n"},
        {{-35.316, -149.01, -12.5, 4, 8, 0.7, 1767225600000},
         "$GPGGA,000000.00,3518.96000,S,14900.60000,W,4,08,0.7,-12.500,M,0.000,M,,*48\r\n"},
        // The last millisecond of a day stays in it; the next one starts the next day.
        {{52.5200066, 13.404954, 34.567, 5, 17, 0.9, 1782863999999},
         "$GPGGA,235959.99,5231.20040,N,01324.29724,E,5,17,0.9,34.567,M,0.000,M,,*68\r\n"},
        {{52.5200066, 13.404954, 34.567, 5, 17, 0.9, 1782864000000},
         "$GPGGA,000000.00,5231.20040,N,01324.29724,E,5,17,0.9,34.567,M,0.000,M,,*69\r\n"},
        // 59.9999994 minutes round into the next degree, never "60.00000".
        {{10.99999999, 179.999999999, 0, 2, 5, 2.35, 1740970983003},
         "$GPGGA,030303.00,1100.00000,N,18000.00000,E,2,05,2.4,0.000,M,0.000,M,,*56\r\n"},
        // The poles and the antimeridian; a time before 1970.
        {{90, -180, 8848.86, 1, 0, 99.9, -1},
         "$GPGGA,235959.99,9000.00000,N,18000.00000,W,1,00,99.9,8848.860,M,0.000,M,,*44\r\n"},
        {{-90, 180, -430.5, 8, 99, 0, 10},
         "$GPGGA,000000.01,9000.00000,S,18000.00000,E,8,99,0.0,-430.500,M,0.000,M,,*66\r\n"},
        // Values that round to zero take no sign and no southern or western hemisphere.
        {{-1e-10, -1e-10, -0.0004, 1, 4, 1.25, 1798603506789},
         "$GPGGA,040506.78,0000.00000,N,00000.00000,E,1,04,1.3,0.000,M,0.000,M,,*52\r\n"},
        // No position yet: nothing of the position is read.
        {{nan_value, nan_value, nan_value, 0, 3, nan_value, 1798603506789},
         "$GPGGA,040506.78,,,,,0,03,,,M,,M,,*43\r\n"},
        {{0, 0, 999999.999, 7, 1, 12.34, 951825600005},
         "$GPGGA,120000.00,0000.00000,N,00000.00000,E,7,01,12.3,999999.999,M,0.000,M,,*51\r\n"},
        // Numbers whose scaled value falls on a rounding boundary: the products are rounded
        // as doubles on every build (the 32-bit x86 one too, whose x87 unit rounded 0.95 to
        // 0.9 and 1.0005 to 1.000), so every ABI writes the same digits.
        {{45.000000083333333, 0.15, 1.0005, 1, 12, 0.95, 0},
         "$GPGGA,000000.00,4500.00001,N,00009.00000,E,1,12,1.0,1.001,M,0.000,M,,*57\r\n"},
        {{10.5, 20.25, 520.0005, 1, 9, 0.15, 0},
         "$GPGGA,000000.00,1030.00000,N,02015.00000,E,1,09,0.2,520.001,M,0.000,M,,*55\r\n"},
        {{-33.9, 151.2, -0.0005, 2, 7, 0.35, 0},
         "$GPGGA,000000.00,3354.00000,S,15112.00000,E,2,07,0.4,-0.001,M,0.000,M,,*6A\r\n"},
    };
    for (const auto &row : rows) {
        int32_t r = 0;
        const std::string s = format(row.p, &r);
        EXPECT_EQ(s, row.sentence);
        EXPECT_EQ(r, static_cast<int32_t>(std::strlen(row.sentence)));

        // Parsed back: the fields hold the numbers given, to the sentence's resolution.
        const std::vector<std::string> f = fields_of(s);
        ASSERT_EQ(f.size(), 15u) << s;
        EXPECT_EQ(std::atoi(f[6].c_str()), row.p.fix) << s;
        EXPECT_EQ(std::atoi(f[7].c_str()), row.p.satellites) << s;
        if (row.p.fix == 0) {
            for (int i : {2, 3, 4, 5, 8, 9}) EXPECT_EQ(f[static_cast<size_t>(i)], "") << s;
            continue;
        }
        const double half_step = 0.5e-5 / 60.0 + 1e-12;  // half of 1e-5 minutes, in degrees
        EXPECT_NEAR(degrees_of(f[2], f[3], 2), row.p.lat, half_step) << s;
        EXPECT_NEAR(degrees_of(f[4], f[5], 3), row.p.lon, half_step) << s;
        EXPECT_NEAR(std::stod(f[8]), row.p.hdop, 0.05 + 1e-9) << s;
        EXPECT_NEAR(std::stod(f[9]), row.p.alt, 0.0005 + 1e-9) << s;
        const int64_t of_day = ((row.p.utc_ms % 86400000) + 86400000) % 86400000;
        const int64_t hundredths = std::atoll(f[1].substr(0, 2).c_str()) * 360000 +
                                   std::atoll(f[1].substr(2, 2).c_str()) * 6000 +
                                   std::atoll(f[1].substr(4, 2).c_str()) * 100 +
                                   std::atoll(f[1].substr(7, 2).c_str());
        EXPECT_EQ(hundredths, of_day / 10) << s;
    }
}

TEST(gga_format, each_bad_argument_is_refused_with_its_code) {
    const position good{48.1, 11.5, 520, 1, 12, 1.0, 0};
    const struct {
        const char *what;
        position p;
        int32_t code;
    } rows[] = {
        {"fix quality -1", {48.1, 11.5, 520, -1, 12, 1.0, 0}, ZR_NMEA_ERR_FIX_QUALITY},
        {"fix quality 9", {48.1, 11.5, 520, 9, 12, 1.0, 0}, ZR_NMEA_ERR_FIX_QUALITY},
        {"satellites -1", {48.1, 11.5, 520, 1, -1, 1.0, 0}, ZR_NMEA_ERR_SATELLITES},
        {"satellites 100", {48.1, 11.5, 520, 1, 100, 1.0, 0}, ZR_NMEA_ERR_SATELLITES},
        {"satellites 100 without a fix", {0, 0, 0, 0, 100, 0, 0}, ZR_NMEA_ERR_SATELLITES},
        {"latitude NaN", {nan_value, 11.5, 520, 1, 12, 1.0, 0}, ZR_NMEA_ERR_LATITUDE},
        {"latitude above 90", {90.0000001, 11.5, 520, 1, 12, 1.0, 0}, ZR_NMEA_ERR_LATITUDE},
        {"latitude below -90", {-91, 11.5, 520, 1, 12, 1.0, 0}, ZR_NMEA_ERR_LATITUDE},
        {"longitude infinite", {48.1, inf_value, 520, 1, 12, 1.0, 0}, ZR_NMEA_ERR_LONGITUDE},
        {"longitude above 180", {48.1, 180.5, 520, 1, 12, 1.0, 0}, ZR_NMEA_ERR_LONGITUDE},
        {"altitude NaN", {48.1, 11.5, nan_value, 1, 12, 1.0, 0}, ZR_NMEA_ERR_ALTITUDE},
        {"altitude 1e6", {48.1, 11.5, 1e6, 1, 12, 1.0, 0}, ZR_NMEA_ERR_ALTITUDE},
        {"altitude -1e6", {48.1, 11.5, -1e6, 1, 12, 1.0, 0}, ZR_NMEA_ERR_ALTITUDE},
        // Below a million metres, but written as 1000000.000.
        {"altitude rounding to 1e6",
         {48.1, 11.5, 999999.9996, 1, 12, 1.0, 0},
         ZR_NMEA_ERR_ALTITUDE},
        {"altitude rounding to -1e6",
         {48.1, 11.5, -999999.9996, 1, 12, 1.0, 0},
         ZR_NMEA_ERR_ALTITUDE},
        {"hdop negative", {48.1, 11.5, 520, 1, 12, -0.1, 0}, ZR_NMEA_ERR_HDOP},
        {"hdop above 99.9", {48.1, 11.5, 520, 1, 12, 99.95, 0}, ZR_NMEA_ERR_HDOP},
        {"hdop NaN", {48.1, 11.5, 520, 1, 12, nan_value, 0}, ZR_NMEA_ERR_HDOP},
    };
    for (const auto &row : rows) {
        int32_t r = 0;
        char buffer[ZR_NMEA_GGA_SIZE] = "left over";
        r = zr_nmea_format_gga(buffer, sizeof buffer, row.p.lat, row.p.lon, row.p.alt, row.p.fix,
                               row.p.satellites, row.p.hdop, row.p.utc_ms);
        EXPECT_EQ(r, row.code) << row.what;
        EXPECT_STREQ(buffer, "") << row.what;
    }
    int32_t r = 0;
    EXPECT_FALSE(format(good, &r).empty());
    EXPECT_EQ(zr_nmea_format_gga(nullptr, ZR_NMEA_GGA_SIZE, 48.1, 11.5, 520, 1, 12, 1.0, 0),
              ZR_NMEA_ERR_BUFFER);
}

TEST(gga_format, the_capacity_must_hold_the_sentence_and_its_zero_byte) {
    const position p{-89.999999, -179.999999, -999999.999, 8, 99, 99.9, -86399990};
    int32_t length = 0;
    const std::string longest = format(p, &length);
    ASSERT_GT(length, 0);
    EXPECT_LT(static_cast<size_t>(length), static_cast<size_t>(ZR_NMEA_GGA_SIZE));

    std::vector<char> exact(static_cast<size_t>(length) + 1, 'x');
    EXPECT_EQ(zr_nmea_format_gga(exact.data(), static_cast<uint32_t>(exact.size()), p.lat, p.lon,
                                 p.alt, p.fix, p.satellites, p.hdop, p.utc_ms),
              length);
    EXPECT_EQ(std::string(exact.data()), longest);

    std::vector<char> short_by_one(static_cast<size_t>(length), 'x');
    EXPECT_EQ(zr_nmea_format_gga(short_by_one.data(), static_cast<uint32_t>(short_by_one.size()),
                                 p.lat, p.lon, p.alt, p.fix, p.satellites, p.hdop, p.utc_ms),
              ZR_NMEA_ERR_BUFFER);
    EXPECT_EQ(short_by_one[0], '\0');
    char none = 'x';
    EXPECT_EQ(
        zr_nmea_format_gga(&none, 0, p.lat, p.lon, p.alt, p.fix, p.satellites, p.hdop, p.utc_ms),
        ZR_NMEA_ERR_BUFFER);
    EXPECT_EQ(none, 'x') << "a capacity of 0 has no room for anything";
}

}  // namespace
