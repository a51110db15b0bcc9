// How the chars of a Java string (UTF-16 code units) become the bytes of a C text: standard
// UTF-8, a surrogate pair as one four-byte character, U+0000 as the byte 0 (a C text ends
// there), and a surrogate without its partner as '?' (as Java's own UTF-8 encoder writes
// it). A text is cut to its room at a character boundary: the character that would not fit
// is dropped whole, with everything after it, so no field ever ends inside a character.
// Needs no JVM; the bridge and its tests share it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zr::jni {

// The UTF-8 bytes of one character: 1 to 4.
constexpr size_t utf8_size(uint32_t code_point) {
    return code_point < 0x80 ? 1 : code_point < 0x800 ? 2 : code_point < 0x10000 ? 3 : 4;
}

// Reads the character at units[i] (count units in all): its code point, and in units the
// number of code units it takes (1, or 2 for a surrogate pair).
template <typename Unit>
constexpr uint32_t utf16_code_point(const Unit *units, size_t count, size_t i, size_t &taken) {
    static_assert(sizeof(Unit) == 2 && static_cast<Unit>(-1) > 0, "a 16-bit unsigned char type");
    const uint32_t unit = units[i];
    taken = 1;
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count) {
        const uint32_t low = units[i + 1];
        if (low >= 0xDC00 && low <= 0xDFFF) {
            taken = 2;
            return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) return '?';  // a surrogate alone
    return unit;
}

// The UTF-8 length of count units, uncut.
template <typename Unit>
constexpr size_t utf8_length(const Unit *units, size_t count) {
    size_t bytes = 0;
    for (size_t i = 0, taken = 0; i < count; i += taken) {
        bytes += utf8_size(utf16_code_point(units, count, i, taken));
    }
    return bytes;
}

// Writes the UTF-8 form of count units into out, at most room bytes of whole characters;
// answers the number of bytes written. Nothing is written past them (no terminating zero).
template <typename Unit>
size_t utf8_from_utf16(const Unit *units, size_t count, char *out, size_t room) {
    size_t bytes = 0;
    for (size_t i = 0, taken = 0; i < count; i += taken) {
        const uint32_t c = utf16_code_point(units, count, i, taken);
        const size_t size = utf8_size(c);
        if (size > room - bytes) break;
        auto *o = reinterpret_cast<unsigned char *>(out + bytes);
        switch (size) {
        case 1: o[0] = static_cast<unsigned char>(c); break;
        case 2:
            o[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
            o[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            break;
        case 3:
            o[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
            o[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            o[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            break;
        default:
            o[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
            o[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
            o[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            o[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            break;
        }
        bytes += size;
    }
    return bytes;
}

}  // namespace zr::jni
