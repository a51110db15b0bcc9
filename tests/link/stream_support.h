// What the stream tests share: the receiver of the decoder's deliveries and payload bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zr_test {

// Every delivery of the decoder, in order, until cleared.
inline std::vector<std::vector<uint8_t>> &delivered() {
    static std::vector<std::vector<uint8_t>> d;
    return d;
}

// The rtcm_callback that fills delivered().
inline void collect(const char *data, uint32_t length) {
    delivered().emplace_back(data, data + length);
}

// n payload bytes that differ from frame to frame with the seed.
inline std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 13);
    return v;
}

}  // namespace zr_test
