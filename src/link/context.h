// Shared words of the client context, the rows that say who moves them, and the state's doors.
//
// state and is_init are read by application threads while the worker moves them, so every
// access is atomic. The words are plain int32_t fields of the C record, so they are reached
// through the compiler's __atomic builtins (every libc++ an Android NDK ships lacks
// std::atomic_ref before LLVM 19); an aligned 32-bit word is lock-free on every ABI the
// library is built for.
//
// Every move of a word of the client's life is a row of a table (a life_move): which word,
// who moves it, from which values, to which value, when. The rows of the state are below;
// those of the client core's own words (consent, phase, running, callback, key hold,
// is_init) are in client/lifecycle.h. The code moves a word by naming its row, so the row
// is what the move does; every real change is handed to move_record, which traces it when
// the trace is on, and in a debug build stops the program when the word held a value the
// row does not list.
//
// The state has two doors:
//   state_app_set         the application's threads: zr_ntrip_init, the stop's closed mark,
//                         zr_ntrip_uninit. The value is written whatever the state was.
//   state_worker_advance  the worker's link steps: the state moves only while the client is
//                         not closed, so a step that ends after a stop never undoes the
//                         stop's mark.
#pragma once

#include <cstdint>

#include "platform/reason.h"
#include "zr_gnss_ntrip.h"

namespace zr {

static_assert(__atomic_always_lock_free(sizeof(int32_t), 0),
              "the context's shared words must be lock-free");

// The words of the client's life.
enum class life_word : uint8_t { consent, phase, running, rtcm_callback, key_hold, is_init, state };

// Who moves them: an application thread (the consent, the client operations), the thread
// that runs the start sequence of the library's client, the thread that runs its stop
// sequence (an application thread too, or the starting one carrying out a stop asked
// meanwhile), the worker.
enum class mover : uint8_t { application, starter, stopper, worker };

// One move: `by` takes `word` from one of the values in `from` (one bit per value) to `to`,
// when `when` holds. The flags and the consent take the values 0 (clear) and 1 (set).
struct life_move {
    life_word word;
    mover by;
    uint32_t from;
    int32_t to;
    const char *when;
};

// The bit set of the values given.
template <typename... V>
constexpr uint32_t value_set(V... v) {
    return ((1u << static_cast<uint32_t>(v)) | ... | 0u);
}
inline constexpr uint32_t clear_or_set = value_set(0, 1);

// The states the worker's steps run in: every one below NTRIP_STATE_CLOSED.
inline constexpr uint32_t open_states =
    value_set(NTRIP_STATE_IDLE, NTRIP_STATE_INIT, NTRIP_STATE_CONNECTED, NTRIP_STATE_AUTHENTICATED,
              NTRIP_STATE_STREAMING);
inline constexpr uint32_t any_state = open_states | value_set(NTRIP_STATE_CLOSED);

// The moves of the state.
namespace state_moves {

inline constexpr life_move init{life_word::state, mover::application, any_state, NTRIP_STATE_INIT,
                                "zr_ntrip_init fills the context"};
inline constexpr life_move closed{life_word::state, mover::stopper,
                                  value_set(NTRIP_STATE_INIT, NTRIP_STATE_CONNECTED,
                                            NTRIP_STATE_AUTHENTICATED, NTRIP_STATE_STREAMING),
                                  NTRIP_STATE_CLOSED,
                                  "the stop marks the initialised client closed, before the join"};
inline constexpr life_move uninit{life_word::state, mover::application, any_state,
                                  NTRIP_STATE_CLOSED, "zr_ntrip_uninit clears the context"};
inline constexpr life_move connected{life_word::state, mover::worker, open_states,
                                     NTRIP_STATE_CONNECTED, "the connect reached the caster"};
inline constexpr life_move logged_in{
    life_word::state, mover::worker,
    value_set(NTRIP_STATE_CONNECTED, NTRIP_STATE_AUTHENTICATED, NTRIP_STATE_STREAMING),
    NTRIP_STATE_AUTHENTICATED, "the caster accepted the login on a connected socket"};
inline constexpr life_move streaming{
    life_word::state, mover::worker, value_set(NTRIP_STATE_AUTHENTICATED, NTRIP_STATE_STREAMING),
    NTRIP_STATE_STREAMING, "a position report went out on a logged-in link"};
inline constexpr life_move dropped{
    life_word::state, mover::worker, open_states, NTRIP_STATE_INIT,
    "link_drop: a report or a receive failed, or the connection is no longer established"};
inline constexpr life_move reconnecting{life_word::state, mover::worker, open_states,
                                        NTRIP_STATE_INIT, "zr_gnss_ntrip_reconnect starts over"};

}  // namespace state_moves

inline constexpr const life_move *state_table[] = {
    &state_moves::init,      &state_moves::closed,       &state_moves::uninit,
    &state_moves::connected, &state_moves::logged_in,    &state_moves::streaming,
    &state_moves::dropped,   &state_moves::reconnecting,
};

// A debug build checks every move against its row (see move_record).
#ifdef NDEBUG
inline constexpr bool move_checks = false;
#else
inline constexpr bool move_checks = true;
#endif

// A real change of a word (before != row.to) that the code made through `row`: traced when
// the trace is on; in a debug build, a `before` that the row does not list stops the program
// with a report on the standard error stream.
void move_record(const life_move &row, int32_t before);

// The trace of the moves, one line each ("move <word> <before> -> <after> by <mover>:
// <when>") at level 0, which no log threshold but 0 lets through. Off unless switched on:
// by move_trace_switch, or in a debug build by ZRNTRIP_TRACE_MOVES=1 in the environment
// (read once, at the first move).
void move_trace_switch(bool on);

inline int32_t state_get(const ntrip_client *client) {
    return __atomic_load_n(&client->state, __ATOMIC_ACQUIRE);
}

// The application's set (the rows of mover application and stopper).
void state_app_set(ntrip_client *client, const life_move &row);

// The worker's advance: the state becomes row.to unless the client is closed, in one step
// (the stop's NTRIP_STATE_CLOSED is never overwritten). A real change raises
// ZR_NTRIP_EVENT_STATE_CHANGED. True when it moved (also to the value it already had).
bool state_worker_advance(ntrip_client *client, const life_move &row);

// The link is given up: the caster socket is closed (a failed close writes the socket
// layer's text into err), then the state goes back to NTRIP_STATE_INIT unless the client was
// closed meanwhile, so that no connection is taken as held.
void link_drop(ntrip_client *client, reason err);

// Writes any value, unchecked and untraced: for code that arranges a context by hand (tests,
// fuzz targets). The library itself moves the state only through the two doors above.
inline void state_set(ntrip_client *client, int32_t state) {
    __atomic_store_n(&client->state, state, __ATOMIC_RELEASE);
}

inline bool is_init_get(const ntrip_client *client) {
    return __atomic_load_n(&client->is_init, __ATOMIC_ACQUIRE) != 0;
}

// is_init moves through its rows in client/lifecycle.h.
inline void is_init_move(ntrip_client *client, const life_move &row) {
    const int32_t before = __atomic_exchange_n(&client->is_init, row.to, __ATOMIC_ACQ_REL);
    if (before != row.to) move_record(row, before);
}

}  // namespace zr
