// The link's state word of the client context, the rows of the link's own moves of it, and
// the state's doors.
//
// state is read by application threads while the worker moves it, so every access is
// atomic. The words are plain int32_t fields of the C record, so they are reached through
// the compiler's __atomic builtins (every libc++ an Android NDK ships lacks std::atomic_ref
// before LLVM 19); an aligned 32-bit word is lock-free on every ABI the library is built
// for.
//
// Every move of the state is a row (a move_row of platform/checked_move.h). The rows of the
// link's steps are below; the layer above keeps the rows of its own moves of the state (its
// init, its stop's closed mark, its uninit) beside its own words.
//
// The state has two doors:
//   state_app_set         the application's threads: the value is written whatever the
//                         state was.
//   state_worker_advance  the worker's link steps: the state moves only while the client is
//                         not closed, so a step that ends after a stop never undoes the
//                         stop's mark.
#pragma once

#include <cstdint>

#include "platform/checked_move.h"
#include "platform/reason.h"
#include "zr_gnss_ntrip.h"

namespace zr {

static_assert(__atomic_always_lock_free(sizeof(int32_t), 0),
              "the context's shared words must be lock-free");

// The state, as the trace names it and its values.
inline const char *state_value_name(int32_t value) {
    static constexpr const char *states[] = {"IDLE",          "INIT",      "CONNECTED",
                                             "AUTHENTICATED", "STREAMING", "CLOSED"};
    return value >= 0 && value <= NTRIP_STATE_CLOSED ? states[value] : "?";
}
inline constexpr move_word state_word{"state", &state_value_name, false};

// The thread that runs the link's steps.
namespace mover {
inline constexpr char worker[] = "worker";
}  // namespace mover

// The states the worker's steps run in: every one below NTRIP_STATE_CLOSED.
inline constexpr uint32_t open_states =
    value_set(NTRIP_STATE_IDLE, NTRIP_STATE_INIT, NTRIP_STATE_CONNECTED, NTRIP_STATE_AUTHENTICATED,
              NTRIP_STATE_STREAMING);
inline constexpr uint32_t any_state = open_states | value_set(NTRIP_STATE_CLOSED);

// The moves of the state by the link's steps.
namespace state_moves {

inline constexpr move_row connected{state_word, mover::worker, open_states, NTRIP_STATE_CONNECTED,
                                    "the connect reached the caster"};
inline constexpr move_row logged_in{
    state_word, mover::worker,
    value_set(NTRIP_STATE_CONNECTED, NTRIP_STATE_AUTHENTICATED, NTRIP_STATE_STREAMING),
    NTRIP_STATE_AUTHENTICATED, "the caster accepted the login on a connected socket"};
inline constexpr move_row streaming{
    state_word, mover::worker, value_set(NTRIP_STATE_AUTHENTICATED, NTRIP_STATE_STREAMING),
    NTRIP_STATE_STREAMING, "a position report went out on a logged-in link"};
inline constexpr move_row dropped{
    state_word, mover::worker, open_states, NTRIP_STATE_INIT,
    "link_drop: a report or a receive failed, or the connection is no longer established"};
inline constexpr move_row reconnecting{state_word, mover::worker, open_states, NTRIP_STATE_INIT,
                                       "zr_gnss_ntrip_reconnect starts over"};

}  // namespace state_moves

inline int32_t state_get(const ntrip_client *client) {
    return __atomic_load_n(&client->state, __ATOMIC_ACQUIRE);
}

// The application's set (the rows the layer above keeps).
void state_app_set(ntrip_client *client, const move_row &row);

// The worker's advance: the state becomes row.to unless the client is closed, in one step
// (the stop's NTRIP_STATE_CLOSED is never overwritten). A real change raises
// ZR_NTRIP_EVENT_STATE_CHANGED. True when it moved (also to the value it already had).
bool state_worker_advance(ntrip_client *client, const move_row &row);

// The link is given up: the caster socket is closed (a failed close writes the socket
// layer's text into err), then the state goes back to NTRIP_STATE_INIT unless the client was
// closed meanwhile, so that no connection is taken as held.
void link_drop(ntrip_client *client, reason err);

// Writes any value, unchecked and untraced: for code that arranges a context by hand (tests,
// fuzz targets). The library itself moves the state only through the two doors above.
inline void state_set(ntrip_client *client, int32_t state) {
    __atomic_store_n(&client->state, state, __ATOMIC_RELEASE);
}

}  // namespace zr
