// The conversion of Java strings (UTF-16) into the UTF-8 bytes of the settings fields and the
// position sentence: needs no JVM, so it runs in every build leg. The JVM tests send the same
// strings through startNtrip to a caster.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jni/utf8_text.h"

namespace {

using zr::jni::utf8_from_utf16;
using zr::jni::utf8_length;

std::string hex(const std::string &bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
        out += ' ';
    }
    return out;
}

std::string convert(const std::u16string &text, size_t room) {
    std::string out(room + 8, '#');
    const size_t bytes = utf8_from_utf16(text.data(), text.size(), out.data(), room);
    EXPECT_LE(bytes, room);
    EXPECT_EQ(out.substr(bytes), std::string(room + 8 - bytes, '#'))
        << "bytes written past the " << bytes << " answered";
    return out.substr(0, bytes);
}

// One character of each UTF-8 width, as UTF-16 and as its UTF-8 bytes.
struct character {
    const char *name;
    std::u16string units;
    std::string utf8;
};
const character characters[] = {
    {"ASCII A", u"A", "A"},
    {"two-byte U+00E4", u"\u00E4", "\xC3\xA4"},
    {"three-byte U+4E2D", u"\u4E2D", "\xE4\xB8\xAD"},
    {"four-byte U+1F600 (a surrogate pair)", u"\U0001F600", "\xF0\x9F\x98\x80"},
};

// Each field's room (mount point, user, password 31; url, device id, device type 127), each
// width of character, the text's last character ending exactly at the room, and the same
// text one ASCII byte longer so that the character crosses the room: it is then dropped
// whole, never cut inside.
TEST(utf8_text, a_text_is_cut_at_a_character_boundary_at_and_across_each_fields_room) {
    for (size_t room : {size_t{31}, size_t{127}}) {
        for (const character &c : characters) {
            const size_t width = c.utf8.size();
            for (size_t extra : {size_t{0}, size_t{1}}) {
                const size_t ascii = room - width + extra;
                const std::u16string text = std::u16string(ascii, u'x') + c.units + u"yz";
                const std::string expected =
                    extra == 0 ? std::string(ascii, 'x') + c.utf8 : std::string(ascii, 'x');
                const std::string got = convert(text, room);
                EXPECT_EQ(got, expected)
                    << "room " << room << ", " << c.name << (extra ? " across" : " at")
                    << " the room: " << hex(got.substr(ascii));
            }
        }
    }
}

// Whole texts (room enough): the exact bytes, and the length the sentence's conversion sizes
// its buffer by.
TEST(utf8_text, characters_become_standard_utf8) {
    const struct {
        const char *name;
        std::u16string text;
        std::string utf8;
    } rows[] = {
        {"empty", u"", ""},
        {"ASCII", u"$GPGGA,1*76", "$GPGGA,1*76"},
        {"the last one- and first two-byte", u"\u007F\u0080", "\x7F\xC2\x80"},
        {"the last two- and first three-byte", u"\u07FF\u0800", "\xDF\xBF\xE0\xA0\x80"},
        {"the last BMP character", u"\uFFFF", "\xEF\xBF\xBF"},
        {"the first and last four-byte", u"\U00010000\U0010FFFF",
         "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        {"mixed", u"Ger\u00E4t \u4E2D\U0001F600!", "Ger\xC3\xA4t \xE4\xB8\xAD\xF0\x9F\x98\x80!"},
        {"U+0000 is the byte 0", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
        {"a high surrogate alone, at the end", u"ab\xD83D", "ab?"},
        {"a high surrogate before a non-surrogate", u"\xD83Dx", "?x"},
        {"a low surrogate alone", u"\xDE00x", "?x"},
        {"two high surrogates, then a low", u"\xD83D\xD83D\xDE00", "?\xF0\x9F\x98\x80"},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(hex(convert(row.text, 64)), hex(row.utf8)) << row.name;
        EXPECT_EQ(utf8_length(row.text.data(), row.text.size()), row.utf8.size()) << row.name;
    }
}

// A pair is one character: a room that holds its high half's first bytes but not all four
// takes nothing of it, and a high surrogate at the cut is whole only with its partner.
TEST(utf8_text, a_surrogate_pair_is_never_split) {
    const std::u16string text = u"ab\U0001F600";
    for (size_t room = 2; room < 6; ++room) {
        EXPECT_EQ(convert(text, room), "ab") << "room " << room;
    }
    EXPECT_EQ(hex(convert(text, 6)), hex("ab\xF0\x9F\x98\x80"));
    // Only the high half in the units handed over: a surrogate alone.
    EXPECT_EQ(convert(text.substr(0, 3), 6), "ab?");
}

}  // namespace
