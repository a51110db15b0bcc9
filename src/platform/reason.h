// A reason buffer: the caller's text buffer with its capacity. Steps that fail format one
// line into it, cut to fit and always terminated; a reason without a buffer swallows the
// text. Reasons nest by formatting an inner reason's text into the outer one.
//
// Every reason text is a reason_format record in the reasons.h table of its subsystem,
// which names the exported step that answers it and when; code writes it with
// reason_set(why, record, args...). The tables are printed into the shipped log-line
// document beside the log sites.
#pragma once

#include <cstddef>
#include <type_traits>

#include "platform/format_args.h"

namespace zr {

struct reason {
    char *text;   // may be null: nothing is written
    size_t size;  // capacity in bytes, terminating zero included
};

// One reason text, untyped: what the document prints.
struct reason_text {
    const char *step;    // the exported operation(s) whose reason buffer receives it
    const char *format;  // printf format
    const char *when;    // what it means, for the document; "" where the text says it
};

// A reason whose format takes Args: a record whose format takes anything else does not
// compile.
template <typename... Args>
struct reason_format : reason_text {
    constexpr reason_format(const char *step_, const char *format_, const char *when_ = "")
        : reason_text{step_, format_, when_} {
        if (!format_takes<Args...>(format_)) format_does_not_take_these_arguments();
    }
};

// Formats into r (vsnprintf semantics: at most r.size - 1 characters and a zero byte). Only
// through reason_set, which takes the record's own argument types.
void reason_write(reason r, const char *format, ...);

template <typename... Args>
inline void reason_set(reason r, const reason_format<Args...> &text,
                       std::type_identity_t<Args>... args) {
    reason_write(r, text.format, args...);
}

// A reason over a local array, cleared to zeros.
template <size_t N>
inline reason reason_over(char (&buf)[N]) {
    for (size_t i = 0; i < N; ++i) buf[i] = 0;
    return reason{buf, N};
}

}  // namespace zr
