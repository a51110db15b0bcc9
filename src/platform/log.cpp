// The diagnostic log: level filter, line format and the application's callback.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/log.h"
#include "platform/log_sites.h"
#include "platform/thread_marks.h"

namespace {

constexpr int line_size = 1024;
// The longest line handed to the callback, prefix included.
constexpr int line_max = 1021;

// Written by zr_ntrip_log_start / zr_ntrip_log_stop on application threads, read by every
// thread that logs; each line reads each word once.
std::atomic<uint32_t> threshold{4};
std::atomic<zr_log_callback> callback{nullptr};

}  // namespace

namespace zr {

void log_vprint(int32_t level, int32_t line, const char *tag, const char *format, va_list args) {
    if (level > 3) return;
    if (threshold.load(std::memory_order_relaxed) > static_cast<uint32_t>(level)) return;
    // Without a callback the line would be dropped once made: it is not made at all. (The
    // callback that receives a line is still the one read after the formatting.)
    if (callback.load(std::memory_order_relaxed) == nullptr) return;
    // A line the log callback writes itself (it called into the library, which logs) is
    // dropped: handed back to the callback it would recurse, once per line, until the stack
    // runs out. Lines of other threads still reach the callback meanwhile.
    if (thread_marked(mark_in_log_callback)) return;

    char buf[line_size];
    int prefix = std::snprintf(buf, line_max + 1, line_prefix, line, tag != nullptr ? tag : "");
    // A tag long enough to fill the line is cut with the prefix; the message then gets no room.
    if (prefix < 0) return;
    if (prefix > line_max) prefix = line_max;
    if (prefix < line_max && format != nullptr) {
        std::vsnprintf(buf + prefix, static_cast<size_t>(line_max + 1 - prefix), format, args);
    } else {
        buf[prefix] = '\0';
    }

    zr_log_callback cb = callback.load(std::memory_order_acquire);
    if (cb == nullptr) return;
    thread_mark_set(mark_in_log_callback, true);
    cb(buf, static_cast<uint32_t>(std::strlen(buf)));
    thread_mark_set(mark_in_log_callback, false);
}

void log_write(const log_site *site, ...) {
    va_list args;
    va_start(args, site);
    log_vprint(site->level, site->line, site->tag, site->format, args);
    va_end(args);
}

}  // namespace zr

/* see zr_platform.h */
void zr_ntrip_log_print(int32_t level, int32_t line, const char *tag, const char *format, ...) {
    va_list args;
    va_start(args, format);
    zr::log_vprint(level, line, tag, format, args);
    va_end(args);
}

/* see zr_platform.h */
int32_t zr_ntrip_log_start(uint32_t level, zr_log_callback cb) {
    threshold.store(level, std::memory_order_relaxed);
    if (cb == nullptr) return 0;
    callback.store(cb, std::memory_order_release);
    zr::log_emit(&zr::platform_log::log_start, static_cast<int>(level));
    return 1;
}

/* see zr_platform.h */
void zr_ntrip_log_stop(void) {
    zr::log_emit(&zr::platform_log::log_stop);
    threshold.store(4, std::memory_order_relaxed);
    callback.store(nullptr, std::memory_order_release);
}

/* see zr_platform.h */
int32_t zr_log_hex(const char *label, const unsigned char *bytes, int32_t count) {
    std::printf("%s:", label != nullptr ? label : "(null)");
    if (bytes != nullptr) {
        for (int32_t i = 0; i < count; ++i) std::printf("%02X ", bytes[i]);
    }
    int rc = std::printf("\r\n");
    std::fflush(stdout);
    return rc;
}
