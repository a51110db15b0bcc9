// The cipher key this build was configured with (CMake cache variable ZRNTRIP_CIPHER_KEY),
// as the build hands it to every test: hex of its 16 characters, so that no character of it
// matters. The tests take the key from here, never from the library, so a library whose
// default differs from the build's key fails them.
#pragma once

#include <array>
#include <cstdint>

namespace zr_test {

inline std::array<uint8_t, 16> build_key() {
    const char *hex = ZR_TEST_CIPHER_KEY_HEX;
    auto nibble = [](char c) {
        return static_cast<uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    };
    std::array<uint8_t, 16> key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
    return key;
}

}  // namespace zr_test
