// The widening of log bytes into the chars of processErrorLogCallback: needs no JVM, so it
// runs in every build leg, whatever the signedness of plain char there.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "jni/log_widen.h"

namespace {

using zr::jni::widen_log_byte;
using zr::jni::widen_log_line;

TEST(log_widen, every_byte_is_sign_extended_to_sixteen_bits) {
    for (unsigned value = 0; value <= 0xFF; ++value) {
        const auto expected = static_cast<uint16_t>(value < 0x80 ? value : 0xFF00u + value);
        EXPECT_EQ(widen_log_byte(static_cast<unsigned char>(value)), expected) << "byte " << value;
    }
    static_assert(widen_log_byte(0x00) == 0x0000 && widen_log_byte(0x7F) == 0x007F);
    static_assert(widen_log_byte(0x80) == 0xFF80 && widen_log_byte(0xE4) == 0xFFE4 &&
                  widen_log_byte(0xFF) == 0xFFFF);
}

// A line as the log hands it over (plain char, signed on x86, unsigned on ARM): the bytes of
// U+4E2D in UTF-8 (E4 B8 AD) among ASCII, a byte 0x80 and a byte 0xFF at the end.
TEST(log_widen, a_line_of_plain_chars_gives_the_same_chars_on_every_target) {
    const char line[] = "60 [INTERFACE] zr_ntrip_send_nmea, \xE4\xB8\xAD-\x80\x7F\xFF";
    const uint32_t count = sizeof line - 1;
    std::vector<char16_t> out(count + 1, u'#');
    widen_log_line(line, count, out.data());
    const std::u16string expected =
        u"60 [INTERFACE] zr_ntrip_send_nmea, \uFFE4\uFFB8\uFFAD-\uFF80\u007F\uFFFF";
    EXPECT_EQ(std::u16string(out.data(), count), expected);
    EXPECT_EQ(out[count], u'#') << "nothing is written past count";
}

TEST(log_widen, an_empty_line_writes_nothing) {
    char16_t out = u'#';
    widen_log_line("", 0, &out);
    EXPECT_EQ(out, u'#');
}

}  // namespace
