// The arithmetic of the millisecond clock, apart from the clock itself so that the wrap at
// 2^32 can be tested without waiting 49.7 days.
#pragma once

#include <cstdint>

namespace zr {

// Seconds times 1000 plus the milliseconds, all modulo 2^32.
constexpr uint32_t ticks_from(uint64_t seconds, uint32_t millis) {
    return static_cast<uint32_t>(static_cast<uint32_t>(seconds) * 1000u + millis);
}

// Milliseconds from an earlier reading to a later one, right across the wrap.
constexpr uint32_t ticks_since(uint32_t later, uint32_t earlier) { return later - earlier; }

}  // namespace zr
