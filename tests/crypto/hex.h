// Hex text to bytes and back, for the known-answer tables and failure messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zr_test {

using bytes = std::vector<uint8_t>;

// Takes digits in pairs, high nibble first, in either letter case. Characters are not checked, so
// the text must hold hex digits only, without spaces. A last unpaired digit is dropped: "abc"
// gives the single byte 0xab.
inline bytes from_hex(std::string_view hex) {
    auto nibble = [](char c) -> uint8_t {
        if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
        if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
        return static_cast<uint8_t>(c - 'A' + 10);
    };
    bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    return out;
}

// Gives two lowercase digits per byte; with n = 0 p is not read.
inline std::string to_hex(const uint8_t *p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

inline std::string to_hex(const bytes &b) { return to_hex(b.data(), b.size()); }

}  // namespace zr_test
