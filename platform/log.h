// Internal side of the diagnostic log: call sites as data.
//
// Every line the library can write is a log_site record (level, line number, tag, format)
// kept in the log_sites.h table of its subsystem; code writes a line with
// zr::log_emit(&site, args...), so the numbers and texts live in one place per subsystem.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "zr_platform.h"

namespace zr {

struct log_site {
    int32_t level;
    int32_t line;
    const char *tag;
    const char *format;
};

// Writes the site's line with the format's arguments (the filter of zr_ntrip_log_print
// applies).
void log_emit(const log_site *site, ...);

// The formatting behind zr_ntrip_log_print, for callers that hold a va_list.
void log_vprint(int32_t level, int32_t line, const char *tag, const char *format, va_list args);

}  // namespace zr
