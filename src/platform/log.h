// Internal side of the diagnostic log: call sites as data.
//
// Every line the library can write is a log_line record (level, line number, tag, format,
// and as its type the arguments the format takes) kept in the log_sites.h table of its
// subsystem; code writes a line with zr::log_emit(&site, args...), so the numbers and texts
// live in one place per subsystem. Each table also lists its records (`sites`), from which
// the shipped log-line document is printed.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <type_traits>

#include "platform/format_args.h"
#include "zr_platform.h"

namespace zr {

// Every line begins with this: the site's line number, a blank, the tag in brackets padded
// to 5 characters, a blank; the message follows.
inline constexpr const char *line_prefix = "%d [%-5s] ";

struct log_site {
    int32_t level;
    int32_t line;
    const char *tag;
    const char *format;
};

// A log site whose format takes Args: a record whose format takes anything else does not
// compile.
template <typename... Args>
struct log_line : log_site {
    constexpr log_line(int32_t level_, int32_t line_, const char *tag_, const char *format_)
        : log_site{level_, line_, tag_, format_} {
        if (!format_takes<Args...>(format_)) format_does_not_take_these_arguments();
    }
};

// One row of a subsystem's list of its sites, for the log-line document: the site, and for
// a site whose "%s" always takes the same text, that text (null where arguments vary).
struct log_row {
    const log_site *site;
    const char *fixed_text;
};

// Writes the site's line with the format's arguments (the filter of zr_ntrip_log_print
// applies). Only through log_emit, which takes the site's own argument types.
void log_write(const log_site *site, ...);

template <typename... Args>
inline void log_emit(const log_line<Args...> *site, std::type_identity_t<Args>... args) {
    log_write(site, args...);
}

// The formatting behind zr_ntrip_log_print, for callers that hold a va_list.
void log_vprint(int32_t level, int32_t line, const char *tag, const char *format, va_list args);

}  // namespace zr
