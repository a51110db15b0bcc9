// What the fuzz targets share: a failure that stops the run and says what differed, and the
// small random stream that cuts an input into chunks. Each target names itself by defining
// zr_fuzz::target_name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace zr_fuzz {

extern const char target_name[];

[[noreturn]] inline void fail(const char *what, long long a, long long b) {
    std::fprintf(stderr, "%s: %s (%lld, %lld)\n", target_name, what, a, b);
    std::abort();
}

// xorshift64: the same chunk cuts for the same input, run after run.
inline uint64_t next(uint64_t &x) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
}

}  // namespace zr_fuzz
