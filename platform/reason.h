// A reason buffer: the caller's text buffer with its capacity. Steps that fail format one
// line into it, cut to fit and always terminated; a reason without a buffer swallows the
// text. Reasons nest by formatting an inner reason's text into the outer one.
#pragma once

#include <cstddef>

#include "zr_export.h"

namespace zr {

struct reason {
    char *text;   // may be null: nothing is written
    size_t size;  // capacity in bytes, terminating zero included
};

// Formats into r (vsnprintf semantics: at most r.size - 1 characters and a zero byte).
void reason_set(reason r, const char *format, ...) ZR_PRINTF(2, 3);

// A reason over a local array, cleared to zeros.
template <size_t N>
inline reason reason_over(char (&buf)[N]) {
    for (size_t i = 0; i < N; ++i) buf[i] = 0;
    return reason{buf, N};
}

}  // namespace zr
