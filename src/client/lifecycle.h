// The client's life as data: the words the client core moves, every move of them, and the
// client's own moves of the link's state (the link's steps' moves of it are beside its doors
// in link/context.h). client/lifecycle.cpp makes each move by naming its row here, and the
// trace prints the row (platform/checked_move.h).
//
// | word           | on while                         | guards                                  |
// |----------------|----------------------------------|-----------------------------------------|
// | consent        | the user agreed to the terms     | every gated call of the interface       |
// | phase          | anything but stopped counts as   | one client through the interface and    |
// | (client_phase) | started                          | the operations beneath it: a start and  |
// |                |                                  | a stop never run their sequences at the |
// |                |                                  | same time                               |
// | running        | the library's client is filled   | the worker's loop; zr_ntrip_ConnectState|
// |                | and not marked closed            |                                         |
// | rtcm_callback  | a start stored it and no stop    | every delivery of the frame decoder     |
// |                | has cleared it                   |                                         |
// | key_hold       | a worker may exist               | zr_ntrip_set_cipher_key, refused        |
// |                |                                  | meanwhile                               |
// | is_init        | a context holds settings         | zr_ntrip_init, zr_ntrip_uninit,         |
// |                |                                  | zr_ntrip_update_gga                     |
//
// Every one is a single word read and written atomically. The phase moves in one atomic
// step from the row's one `from` value to its `to`, so of two threads that start (or stop)
// at once exactly one goes ahead and the other takes the "already" path.
#pragma once

#include <cstdint>

#include "link/context.h"

namespace zr {

// The phases of client_phase().
enum run_phase : int32_t {
    phase_stopped = 0,
    phase_starting = 1,  // a start creates the worker
    phase_started = 2,
    phase_stopping = 3,  // a stop runs the stop sequence
    phase_joining = 4,   // a stop joins a worker that a withdrawal of consent ended
};

// The names of the client's words' values.
inline const char *phase_value_name(int32_t value) {
    static constexpr const char *phases[] = {"stopped", "starting", "started", "stopping",
                                             "joining"};
    return value >= 0 && value <= phase_joining ? phases[value] : "?";
}
inline const char *consent_value_name(int32_t value) { return value != 0 ? "given" : "withheld"; }
inline const char *callback_value_name(int32_t value) { return value != 0 ? "set" : "none"; }
inline const char *key_hold_value_name(int32_t value) { return value != 0 ? "held" : "free"; }

// The client's words.
namespace life_word {
inline constexpr move_word consent{"consent", &consent_value_name, true};
inline constexpr move_word phase{"phase", &phase_value_name, false};
inline constexpr move_word running{"running", &clear_or_set_name, true};
inline constexpr move_word rtcm_callback{"rtcm_callback", &callback_value_name, true};
inline constexpr move_word key_hold{"key_hold", &key_hold_value_name, true};
inline constexpr move_word is_init{"is_init", &clear_or_set_name, true};
}  // namespace life_word

// Who moves them, beside the worker of the link's steps: an application thread (the
// consent, the client operations), the thread that runs the start sequence of the library's
// client, the thread that runs its stop sequence (an application thread too, or the starting
// one carrying out a stop asked meanwhile).
namespace mover {
inline constexpr char application[] = "application";
inline constexpr char starter[] = "start";
inline constexpr char stopper[] = "stop";
}  // namespace mover

// The client's moves of the link's state.
namespace state_moves {

inline constexpr move_row init{state_word, mover::application, any_state, NTRIP_STATE_INIT,
                               "zr_ntrip_init fills the context"};
inline constexpr move_row closed{state_word, mover::stopper,
                                 value_set(NTRIP_STATE_INIT, NTRIP_STATE_CONNECTED,
                                           NTRIP_STATE_AUTHENTICATED, NTRIP_STATE_STREAMING),
                                 NTRIP_STATE_CLOSED,
                                 "the stop marks the initialised client closed, before the join"};
inline constexpr move_row uninit{state_word, mover::application, any_state, NTRIP_STATE_CLOSED,
                                 "zr_ntrip_uninit clears the context"};

}  // namespace state_moves

namespace client_moves {

inline constexpr uint32_t clear = value_set(0);
inline constexpr uint32_t set = value_set(1);

// The consent.
inline constexpr move_row consent_on{life_word::consent, mover::application, clear_or_set, 1,
                                     "zr_ntrip_setUserAgreePrivacy, non-zero"};
inline constexpr move_row consent_off{life_word::consent, mover::application, clear_or_set, 0,
                                      "zr_ntrip_setUserAgreePrivacy(0)"};

// The phase.
inline constexpr move_row start_begins{life_word::phase, mover::starter, value_set(phase_stopped),
                                       phase_starting, "a start finds the client stopped"};
inline constexpr move_row start_done{life_word::phase, mover::starter, value_set(phase_starting),
                                     phase_started,
                                     "the worker exists and no stop was asked meanwhile"};
inline constexpr move_row start_undone{life_word::phase, mover::starter, value_set(phase_starting),
                                       phase_stopped, "the worker could not be created"};
inline constexpr move_row start_refused{life_word::phase, mover::starter, value_set(phase_starting),
                                        phase_stopped,
                                        "consent was withdrawn before the start took the phase"};
inline constexpr move_row start_stops{
    life_word::phase, mover::starter, value_set(phase_starting), phase_stopping,
    "the worker exists and a stop was asked on the starting thread: the start carries it out"};
inline constexpr move_row stop_begins{life_word::phase, mover::stopper, value_set(phase_started),
                                      phase_stopping, "a stop finds the client started"};
inline constexpr move_row stop_rtcm_begins{
    life_word::phase, mover::stopper, value_set(phase_stopped), phase_stopping,
    "zr_ntrip_stop_rtcm finds the client stopped: the sequence runs without a worker"};
inline constexpr move_row stop_done{life_word::phase, mover::stopper, value_set(phase_stopping),
                                    phase_stopped, "the stop sequence has ended"};
inline constexpr move_row withdrawn_on_worker{
    life_word::phase, mover::worker, value_set(phase_started), phase_stopping,
    "consent withdrawn from a callback on the worker: the client is marked closed"};
inline constexpr move_row join_left{
    life_word::phase, mover::worker, value_set(phase_stopping), phase_stopped,
    "the worker ends when its callback returns; the next start or stop joins it"};
inline constexpr move_row join_begins{
    life_word::phase, mover::stopper, value_set(phase_stopped), phase_joining,
    "a stop finds the client stopped and a worker ended by a withdrawal not yet joined"};
inline constexpr move_row join_done{life_word::phase, mover::stopper, value_set(phase_joining),
                                    phase_stopped, "that worker has been joined"};

// running, of the library's client only.
inline constexpr move_row running_on{life_word::running, mover::application, clear, 1,
                                     "zr_ntrip_init fills the library's client"};
inline constexpr move_row running_off_by_stop{
    life_word::running, mover::stopper, set, 0,
    "the stop marks the initialised client closed, before the join"};
inline constexpr move_row running_off_by_give_up{
    life_word::running, mover::worker, set, 0,
    "the retry policy gives up: the worker stops its client before it raises the end"};
inline constexpr move_row running_off_by_uninit{life_word::running, mover::application,
                                                clear_or_set, 0,
                                                "zr_ntrip_uninit clears the library's client"};

// rtcm_callback.
inline constexpr move_row callback_stored{life_word::rtcm_callback, mover::starter, clear_or_set, 1,
                                          "the start sequence, before the worker is created"};
inline constexpr move_row callback_dropped{life_word::rtcm_callback, mover::starter, set, 0,
                                           "the worker could not be created"};
inline constexpr move_row callback_cleared{
    life_word::rtcm_callback, mover::stopper, clear_or_set, 0,
    "the stop sequence, before the join: no correction reaches the application after it"};

// key_hold.
inline constexpr move_row key_held{life_word::key_hold, mover::starter, clear, 1,
                                   "the start sequence, before the worker is created"};
inline constexpr move_row key_freed_no_worker{life_word::key_hold, mover::starter, set, 0,
                                              "the worker could not be created"};
inline constexpr move_row key_freed{life_word::key_hold, mover::stopper, set, 0,
                                    "the stop sequence, after the join"};

// is_init, of any context.
inline constexpr move_row init_marked{life_word::is_init, mover::application, clear, 1,
                                      "zr_ntrip_init has filled the context"};
inline constexpr move_row init_cleared{life_word::is_init, mover::application, set, 0,
                                       "zr_ntrip_uninit clears the context"};

}  // namespace client_moves

inline constexpr const move_row *client_table[] = {
    &client_moves::consent_on,
    &client_moves::consent_off,
    &client_moves::start_begins,
    &client_moves::start_done,
    &client_moves::start_undone,
    &client_moves::start_refused,
    &client_moves::start_stops,
    &client_moves::stop_begins,
    &client_moves::stop_rtcm_begins,
    &client_moves::stop_done,
    &client_moves::withdrawn_on_worker,
    &client_moves::join_left,
    &client_moves::join_begins,
    &client_moves::join_done,
    &client_moves::running_on,
    &client_moves::running_off_by_stop,
    &client_moves::running_off_by_give_up,
    &client_moves::running_off_by_uninit,
    &client_moves::callback_stored,
    &client_moves::callback_dropped,
    &client_moves::callback_cleared,
    &client_moves::key_held,
    &client_moves::key_freed_no_worker,
    &client_moves::key_freed,
    &client_moves::init_marked,
    &client_moves::init_cleared,
};

// A phase moves by one compare-and-exchange from its row's one value.
constexpr bool one_value(uint32_t bits) { return bits != 0 && (bits & (bits - 1)) == 0; }
constexpr bool phase_rows_have_one_from() {
    for (const move_row *row : client_table)
        if (&row->word == &life_word::phase && !one_value(row->from)) return false;
    return true;
}
static_assert(phase_rows_have_one_from(), "a phase row names one value to move from");

inline bool is_init_get(const ntrip_client *client) {
    return __atomic_load_n(&client->is_init, __ATOMIC_ACQUIRE) != 0;
}

// is_init moves through its rows above.
inline void is_init_move(ntrip_client *client, const move_row &row) {
    const int32_t before = __atomic_exchange_n(&client->is_init, row.to, __ATOMIC_ACQ_REL);
    if (before != row.to) move_record(row, before);
}

}  // namespace zr
