// The client's life as data: the words the client core moves and every move of them (the
// state's own moves are beside its doors in link/context.h). client/lifecycle.cpp makes each
// move by naming its row here, and the trace prints the row.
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

namespace client_moves {

inline constexpr uint32_t clear = value_set(0);
inline constexpr uint32_t set = value_set(1);

// The consent.
inline constexpr life_move consent_on{life_word::consent, mover::application, clear_or_set, 1,
                                      "zr_ntrip_setUserAgreePrivacy, non-zero"};
inline constexpr life_move consent_off{life_word::consent, mover::application, clear_or_set, 0,
                                       "zr_ntrip_setUserAgreePrivacy(0)"};

// The phase.
inline constexpr life_move start_begins{life_word::phase, mover::starter, value_set(phase_stopped),
                                        phase_starting, "a start finds the client stopped"};
inline constexpr life_move start_done{life_word::phase, mover::starter, value_set(phase_starting),
                                      phase_started,
                                      "the worker exists and no stop was asked meanwhile"};
inline constexpr life_move start_undone{life_word::phase, mover::starter, value_set(phase_starting),
                                        phase_stopped, "the worker could not be created"};
inline constexpr life_move start_stops{
    life_word::phase, mover::starter, value_set(phase_starting), phase_stopping,
    "the worker exists and a stop was asked on the starting thread: the start carries it out"};
inline constexpr life_move stop_begins{life_word::phase, mover::stopper, value_set(phase_started),
                                       phase_stopping, "a stop finds the client started"};
inline constexpr life_move stop_rtcm_begins{
    life_word::phase, mover::stopper, value_set(phase_stopped), phase_stopping,
    "zr_ntrip_stop_rtcm finds the client stopped: the sequence runs without a worker"};
inline constexpr life_move stop_done{life_word::phase, mover::stopper, value_set(phase_stopping),
                                     phase_stopped, "the stop sequence has ended"};
inline constexpr life_move withdrawn_on_worker{
    life_word::phase, mover::worker, value_set(phase_started), phase_stopping,
    "consent withdrawn from a callback on the worker: the client is marked closed"};
inline constexpr life_move join_left{
    life_word::phase, mover::worker, value_set(phase_stopping), phase_stopped,
    "the worker ends when its callback returns; the next start or stop joins it"};
inline constexpr life_move join_begins{
    life_word::phase, mover::stopper, value_set(phase_stopped), phase_joining,
    "a stop finds the client stopped and a worker ended by a withdrawal not yet joined"};
inline constexpr life_move join_done{life_word::phase, mover::stopper, value_set(phase_joining),
                                     phase_stopped, "that worker has been joined"};

// running, of the library's client only.
inline constexpr life_move running_on{life_word::running, mover::application, clear, 1,
                                      "zr_ntrip_init fills the library's client"};
inline constexpr life_move running_off_by_stop{
    life_word::running, mover::stopper, set, 0,
    "the stop marks the initialised client closed, before the join"};
inline constexpr life_move running_off_by_uninit{life_word::running, mover::application,
                                                 clear_or_set, 0,
                                                 "zr_ntrip_uninit clears the library's client"};

// rtcm_callback.
inline constexpr life_move callback_stored{life_word::rtcm_callback, mover::starter, clear_or_set,
                                           1, "the start sequence, before the worker is created"};
inline constexpr life_move callback_dropped{life_word::rtcm_callback, mover::starter, set, 0,
                                            "the worker could not be created"};
inline constexpr life_move callback_cleared{
    life_word::rtcm_callback, mover::stopper, clear_or_set, 0,
    "the stop sequence, before the join: no correction reaches the application after it"};

// key_hold.
inline constexpr life_move key_held{life_word::key_hold, mover::starter, clear, 1,
                                    "the start sequence, before the worker is created"};
inline constexpr life_move key_freed_no_worker{life_word::key_hold, mover::starter, set, 0,
                                               "the worker could not be created"};
inline constexpr life_move key_freed{life_word::key_hold, mover::stopper, set, 0,
                                     "the stop sequence, after the join"};

// is_init, of any context.
inline constexpr life_move init_marked{life_word::is_init, mover::application, clear, 1,
                                       "zr_ntrip_init has filled the context"};
inline constexpr life_move init_cleared{life_word::is_init, mover::application, set, 0,
                                        "zr_ntrip_uninit clears the context"};

}  // namespace client_moves

inline constexpr const life_move *client_table[] = {
    &client_moves::consent_on,          &client_moves::consent_off,
    &client_moves::start_begins,        &client_moves::start_done,
    &client_moves::start_undone,        &client_moves::start_stops,
    &client_moves::stop_begins,         &client_moves::stop_rtcm_begins,
    &client_moves::stop_done,           &client_moves::withdrawn_on_worker,
    &client_moves::join_left,           &client_moves::join_begins,
    &client_moves::join_done,           &client_moves::running_on,
    &client_moves::running_off_by_stop, &client_moves::running_off_by_uninit,
    &client_moves::callback_stored,     &client_moves::callback_dropped,
    &client_moves::callback_cleared,    &client_moves::key_held,
    &client_moves::key_freed_no_worker, &client_moves::key_freed,
    &client_moves::init_marked,         &client_moves::init_cleared,
};

// A phase moves by one compare-and-exchange from its row's one value.
constexpr bool one_value(uint32_t bits) { return bits != 0 && (bits & (bits - 1)) == 0; }
constexpr bool phase_rows_have_one_from() {
    for (const life_move *row : client_table)
        if (row->word == life_word::phase && !one_value(row->from)) return false;
    return true;
}
static_assert(phase_rows_have_one_from(), "a phase row names one value to move from");

}  // namespace zr
