// The record of every checked move: its trace and, in a debug build, its check against the
// row it names.
#include "platform/checked_move.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/log.h"

namespace zr {

namespace {

// The trace's line: level 0, which only a threshold of 0 lets through, and written only while
// the trace is switched on. It is a developer's line, not one of the lines applications
// match, so it stays out of the tables the log-line document is printed from.
inline constexpr log_line<const char *, const char *, const char *, const char *, const char *>
    move_trace{0, 900, "NTRIP", "move %s %s -> %s by %s: %s"};

// In a debug build a developer may switch the trace on for a whole run without touching the
// code: ZRNTRIP_TRACE_MOVES=1. A shipped build reads no environment.
bool trace_asked_by_environment() {
    if (!move_checks) return false;
    const char *asked = std::getenv("ZRNTRIP_TRACE_MOVES");
    return asked != nullptr && std::strcmp(asked, "1") == 0;
}

// 1 on, 0 off, -1 until the first move looks: the environment is read then, once.
std::atomic<int> trace_state{-1};

bool trace_on() {
    int now = trace_state.load(std::memory_order_relaxed);
    if (now < 0) {
        // A switch made meanwhile wins over the environment.
        trace_state.compare_exchange_strong(now, trace_asked_by_environment() ? 1 : 0,
                                            std::memory_order_relaxed);
        now = trace_state.load(std::memory_order_relaxed);
    }
    return now > 0;
}

bool listed(uint32_t values_of_row, int32_t value) {
    return value >= 0 && value < 32 && (values_of_row & (1u << static_cast<uint32_t>(value))) != 0;
}

}  // namespace

void move_trace_switch(bool on) { trace_state.store(on ? 1 : 0, std::memory_order_relaxed); }

void move_record(const move_row &row, int32_t before) {
    const move_word &word = row.word;
    const int32_t from = word.flag ? before != 0 : before;
    if (move_checks && !listed(row.from, from)) {
        std::fprintf(stderr, "zrntrip: a move of %s from %s to %s by %s is not in its row (%s)\n",
                     word.name, word.value_name(from), word.value_name(row.to), row.by, row.when);
        std::fflush(stderr);
        std::abort();
    }
    if (!trace_on()) return;
    log_emit(&move_trace, word.name, word.value_name(from), word.value_name(row.to), row.by,
             row.when);
}

}  // namespace zr
