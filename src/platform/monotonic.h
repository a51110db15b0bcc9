// Readings of the monotonic clock, for spans the wall clock must not skip or stretch.
// Read with clock_gettime, not <chrono>: the steady clock of libc++ is a function of its
// library, which an app's native library does not link on Android, and its 64-bit divisions
// need helpers the 32-bit ARM C library lacks.
#pragma once

#include <time.h>

#include <cstdint>

namespace zr {

inline int64_t monotonic_ms() {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // tv_nsec is below 10^9: a division of the platform's long, never of 64 bits on 32-bit.
    return static_cast<int64_t>(now.tv_sec) * 1000 + static_cast<int64_t>(now.tv_nsec / 1000000L);
}

// Nanoseconds of the monotonic clock: for spans of a few milliseconds, which a reading
// truncated to the millisecond would cut short by up to one.
inline int64_t monotonic_ns() {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + static_cast<int64_t>(now.tv_nsec);
}

}  // namespace zr
