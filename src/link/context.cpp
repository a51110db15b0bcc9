// The state's doors, the drop of a link, and the record of every move: its trace and, in a
// debug build, its check against the row it names.
#include "link/context.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "link/caster_socket.h"
#include "link/events.h"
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

// The flags are traced and checked as clear or set, whatever non-zero value they hold.
int32_t traced_value(life_word word, int32_t value) {
    return word == life_word::state || word == life_word::phase ? value : value != 0;
}

// The names the trace prints.
const char *life_word_name(life_word word) {
    switch (word) {
    case life_word::consent: return "consent";
    case life_word::phase: return "phase";
    case life_word::running: return "running";
    case life_word::rtcm_callback: return "rtcm_callback";
    case life_word::key_hold: return "key_hold";
    case life_word::is_init: return "is_init";
    case life_word::state: return "state";
    }
    return "?";
}

const char *mover_name(mover by) {
    switch (by) {
    case mover::application: return "application";
    case mover::starter: return "start";
    case mover::stopper: return "stop";
    case mover::worker: return "worker";
    }
    return "?";
}

const char *life_value_name(life_word word, int32_t value) {
    static constexpr const char *states[] = {"IDLE",          "INIT",      "CONNECTED",
                                             "AUTHENTICATED", "STREAMING", "CLOSED"};
    static constexpr const char *phases[] = {"stopped", "starting", "started", "stopping",
                                             "joining"};
    switch (word) {
    case life_word::state: return value >= 0 && value <= NTRIP_STATE_CLOSED ? states[value] : "?";
    case life_word::phase: return value >= 0 && value <= 4 ? phases[value] : "?";
    case life_word::key_hold: return value != 0 ? "held" : "free";
    case life_word::consent: return value != 0 ? "given" : "withheld";
    case life_word::rtcm_callback: return value != 0 ? "set" : "none";
    case life_word::running:
    case life_word::is_init: return value != 0 ? "set" : "clear";
    }
    return "?";
}

}  // namespace

void move_trace_switch(bool on) { trace_state.store(on ? 1 : 0, std::memory_order_relaxed); }

void move_record(const life_move &row, int32_t before) {
    const int32_t from = traced_value(row.word, before);
    if (move_checks && !listed(row.from, from)) {
        std::fprintf(stderr, "zrntrip: a move of %s from %s to %s by %s is not in its row (%s)\n",
                     life_word_name(row.word), life_value_name(row.word, from),
                     life_value_name(row.word, row.to), mover_name(row.by), row.when);
        std::fflush(stderr);
        std::abort();
    }
    if (!trace_on()) return;
    log_emit(&move_trace, life_word_name(row.word), life_value_name(row.word, from),
             life_value_name(row.word, row.to), mover_name(row.by), row.when);
}

void state_app_set(ntrip_client *client, const life_move &row) {
    const int32_t before = __atomic_exchange_n(&client->state, row.to, __ATOMIC_ACQ_REL);
    if (before != row.to) move_record(row, before);
}

bool state_worker_advance(ntrip_client *client, const life_move &row) {
    int32_t now = __atomic_load_n(&client->state, __ATOMIC_ACQUIRE);
    while (now < NTRIP_STATE_CLOSED) {
        if (__atomic_compare_exchange_n(&client->state, &now, row.to, /*weak=*/true,
                                        __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
            if (now != row.to) {
                move_record(row, now);
                event_raise(client, ZR_NTRIP_EVENT_STATE_CHANGED);
            }
            return true;
        }
    }
    return false;
}

void link_drop(ntrip_client *client, reason err) {
    caster_socket_close(client, err);
    state_worker_advance(client, state_moves::dropped);
}

}  // namespace zr
