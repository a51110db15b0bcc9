// Plain bytes for the tests to carry: a fixed pattern that looks like nothing in particular
// (no frame marker sought or avoided), different for every length and seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zr_test {

inline std::vector<uint8_t> pattern(size_t n, uint32_t seed = 1) {
    std::vector<uint8_t> out(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto &b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    return out;
}

}  // namespace zr_test
