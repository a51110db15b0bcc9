// NMEA sentences of the position reports: the GGA the client makes and the test of read
// sentences.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/common/nmea.h"

namespace {

// XOR of the characters between '$' and '*', computed here.
bool checksum_right(const std::string &s) {
    const size_t star = s.find('*');
    // Checked first, because without a '*' star + 1 would wrap to 0 and the checksum would be read
    // from the start of the sentence.
    if (s.empty() || s[0] != '$' || star == std::string::npos) return false;
    unsigned x = 0;
    for (size_t i = 1; i < star; ++i) x ^= static_cast<unsigned char>(s[i]);
    // Two characters only, so the line end stays out. stoul throws when they do not start with a
    // hex digit, which fails the test as well.
    return std::stoul(s.substr(star + 1, 2), nullptr, 16) == x;
}

// Splits at commas up to the '*', or to the end without one. The list starts with one empty field
// so that back() is valid, and empty fields are kept: 14 commas give 15 fields.
std::vector<std::string> fields(const std::string &s) {
    std::vector<std::string> out{""};
    for (char c : s.substr(0, s.find('*'))) {
        if (c == ',') out.emplace_back();
        else out.back() += c;
    }
    return out;
}

TEST(make_gga, fields_and_checksum) {
    struct row {
        double lat, lon, h;
        int64_t utc_ms;
        const char *time, *lat_text, *ns, *lon_text, *ew, *height;
    };
    const int64_t day = 86400000;
    const row rows[] = {
        {48.1, 11.5, 520, 20000 * day + 11 * 3600000 + 27 * 60000 + 51456, "112751.45",
         "4806.00000", "N", "01130.00000", "E", "520.000"},
        {-35.316, -149.01, -12.5, 20000 * day, "000000.00", "3518.96000", "S", "14900.60000", "W",
         "-12.500"},
        // 59.9999999 minutes round up into the next degree, never "60.00000".
        {10.99999999, 179.999999999, 0, 20000 * day + day - 10, "235959.99", "1100.00000", "N",
         "18000.00000", "E", "0.000"},
    };
    for (const row &r : rows) {
        const std::string s = zr_tools::make_gga(r.lat, r.lon, r.h, r.utc_ms);
        ASSERT_GE(s.size(), 2u);
        EXPECT_EQ(s.substr(s.size() - 2), "\r\n");
        EXPECT_TRUE(checksum_right(s)) << s;
        const std::vector<std::string> f = fields(s);
        ASSERT_EQ(f.size(), 15u) << s;
        EXPECT_EQ(f[0], "$GPGGA");
        EXPECT_EQ(f[1], r.time) << s;
        EXPECT_EQ(f[2], r.lat_text) << s;
        EXPECT_EQ(f[3], r.ns) << s;
        EXPECT_EQ(f[4], r.lon_text) << s;
        EXPECT_EQ(f[5], r.ew) << s;
        EXPECT_EQ(f[6], "1");  // a fix
        EXPECT_EQ(f[9], r.height) << s;
        EXPECT_TRUE(zr_tools::is_gga(s));
    }
}

// Each line of an NMEA source: reported, skipped as another sentence, or dropped and why.
TEST(classify_nmea_line, sentences_of_any_talker_with_a_right_or_no_checksum) {
    using zr_tools::nmea_line;
    const std::string good = zr_tools::make_gga(1, 2, 3, 0);
    std::string wrong = good;
    wrong[wrong.find('*') + 1] = wrong[wrong.find('*') + 1] == '0' ? '1' : '0';
    std::string gn = good;
    gn[2] = 'N';  // $GNGGA: the checksum changes with it
    const struct {
        std::string line;
        nmea_line kind;
    } rows[] = {
        {good, nmea_line::gga},
        {good.substr(0, good.find('*')), nmea_line::gga},
        {wrong, nmea_line::bad_checksum},
        {gn, nmea_line::bad_checksum},
        {"$GNGGA,,,,,,0,00,99.99,,,,,,*56", nmea_line::gga},
        {"$GNGGA,,,,,,0,00,99.99,,,,,,*5", nmea_line::malformed},
        {"$GPRMC,,V,,,,,,,,,,N*53", nmea_line::other_sentence},
        // A maker's own sentences ($P and the maker's letters) and encapsulated ones are
        // NMEA, only not positions.
        {"$PUBX,00,081350.00,4717.113210,N,00833.915187,E,546.589,G3,2.1,2.0,0.007,77.52,"
         "0.007,,0.92,1.19,0.77,9,0,0*5F",
         nmea_line::other_sentence},
        {"$PGRME,15.0,M,45.0,M,25.0,M*1C", nmea_line::other_sentence},
        {"$PMTK001,604,3*32", nmea_line::other_sentence},
        {"!AIVDM,1,1,,A,13aEOK?P00PD2wVMdLDRhgvL289?,0*26", nmea_line::other_sentence},
        {"$", nmea_line::not_nmea},
        {"$ GPGGA,1", nmea_line::not_nmea},
        {"$gpgga,1,2", nmea_line::not_nmea},
        {"GPGGA,1,2", nmea_line::not_nmea},
        {"hello, receiver", nmea_line::not_nmea},
        {"$GPGGA,1\x01,2", nmea_line::malformed},
        {"\r\n", nmea_line::empty},
        {"", nmea_line::empty},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(zr_tools::classify_nmea_line(r.line), r.kind) << r.line;
        EXPECT_EQ(zr_tools::is_gga(r.line), r.kind == nmea_line::gga) << r.line;
    }
}

// A file's last position reported anew: the time field is the new one, the checksum is
// right again, and every other field is as it was.
TEST(gga_at_time, the_time_and_checksum_are_new_and_the_rest_kept) {
    const struct {
        std::string gga;
        int64_t utc_ms;
        std::string expected;
    } rows[] = {
        {"$GPGGA,115739.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*6C", 45296780,
         "$GPGGA,123456.78,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*"},
        {"$GNGGA,000000,4807.038,S,01131.000,W,2,12,0.5,1.0,M,0.0,M,1.0,0000*00\r\n", 86399990,
         "$GNGGA,235959.99,4807.038,S,01131.000,W,2,12,0.5,1.0,M,0.0,M,1.0,0000*"},
        // No checksum before: one after.
        {"$GPGGA,1,2,N,3,E,1,08,0.9,5,M,4,M,,", 0, "$GPGGA,000000.00,2,N,3,E,1,08,0.9,5,M,4,M,,*"},
    };
    for (const auto &r : rows) {
        const std::string out = zr_tools::gga_at_time(r.gga, r.utc_ms);
        const std::string body = out.substr(0, out.find('*') + 1);
        EXPECT_EQ(body, r.expected) << r.gga;
        EXPECT_EQ(out.substr(out.size() - 2), "\r\n") << r.gga;
        EXPECT_TRUE(zr_tools::is_gga(out)) << out << ": the checksum is not right";
    }
}

}  // namespace
