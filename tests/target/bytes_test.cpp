// Bytes above 0x7F through the log on every target. Plain char is signed on x86 and
// unsigned on ARM; a line must reach the application with the bytes it was made of, and
// with a length that counts them, whichever it is.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "log_capture.h"
#include "zr_platform.h"

using zr_test::log_capture;

namespace {

// The bytes of a text as numbers, so that a failure shows them whatever char is.
std::string hex_of(const std::string &text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : text) {
        out += digits[b >> 4];
        out += digits[b & 0x0F];
        out += ' ';
    }
    return out;
}

}  // namespace

// The ARM legs are there for this difference; if a leg stops having it, it proves less.
TEST(target_bytes, plain_char_sign_is_the_targets) {
#if defined(__arm__) || defined(__aarch64__)
    EXPECT_EQ(CHAR_MIN, 0) << "plain char is unsigned on ARM";
#elif defined(__i386__) || defined(__x86_64__)
    EXPECT_LT(CHAR_MIN, 0) << "plain char is signed on x86";
#endif
    EXPECT_EQ(static_cast<unsigned char>("\xE4"[0]), 0xE4);
}

TEST(target_bytes, log_lines_keep_bytes_above_0x7f) {
    struct row {
        const char *what;
        std::string tag;
        std::string format;
        std::string argument;
        std::string line;
    };
    const std::string high = "\xE4\x80\xFF\x7F\x01";
    const std::string utf8 =
        "Stra\xC3\x9F"
        "e \xE4\xBD\xA0";
    const row rows[] = {
        {"in the message's argument", "NTRIP", "caster: %s", high, "7 [NTRIP] caster: " + high},
        {"in the format", "NTRIP", "\xE4 %s \xE4", "x", "7 [NTRIP] \xE4 x \xE4"},
        {"in the tag", "T\xE4", "%s", "m", "7 [T\xE4   ] m"},
        {"UTF-8 text", "GGA", "%s", utf8, "7 [GGA  ] " + utf8},
        {"only 0xE4", "NTRIP", "%s", "\xE4", "7 [NTRIP] \xE4"},
        // Cut at 1021 bytes in the middle of the high bytes: the length counts bytes.
        {"cut among high bytes", "NTRIP", "%s", std::string(2000, '\xE4'),
         "7 [NTRIP] " + std::string(1021 - 10, '\xE4')},
    };
    for (const auto &r : rows) {
        log_capture cap(0);
        cap.clear();
        zr_ntrip_log_print(1, 7, r.tag.c_str(), r.format.c_str(), r.argument.c_str());
        const auto lines = cap.lines();
        ASSERT_EQ(lines.size(), 1u) << r.what;
        EXPECT_EQ(lines[0].size(), r.line.size()) << r.what;
        EXPECT_EQ(hex_of(lines[0]), hex_of(r.line)) << r.what;
    }
}
