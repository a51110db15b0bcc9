// What the stream tests share: the receiver of the decoder's deliveries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pattern.h"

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

}  // namespace zr_test
