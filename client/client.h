// The client core's process-wide state, shared by its files.
//
// The process-wide words, each "on" for its own span:
//
// | word               | set by                          | cleared by                      | guards                          |
// |--------------------|---------------------------------|---------------------------------|---------------------------------|
// | user_agree_privacy | zr_ntrip_setUserAgreePrivacy    | zr_ntrip_setUserAgreePrivacy(0) | every gated call of the         |
// | (api.cpp)          | (non-zero)                      |                                 | application interface           |
// | ntrip_started      | zr_ntrip_start and              | zr_ntrip_stop and               | one client through the          |
// | (the phase)        | zr_ntrip_start_rtcm: stopped -> | zr_ntrip_stop_rtcm: started ->  | interface and the operations    |
// |                    | starting (one exchange), then   | stopping (one exchange), then   | beneath it; a start and a stop  |
// |                    | started once the worker runs    | stopped after the stop sequence;| never run their sequences at    |
// |                    |                                 | a failed start: -> stopped      | the same time                   |
// | ntrip_running      | zr_ntrip_init of the library's  | the stop sequence (before the   | the worker's loop;              |
// |                    | client                          | join), zr_ntrip_uninit          | zr_ntrip_ConnectState           |
// | rtcm_callback      | zr_ntrip_start_rtcm             | the stop sequence (before the   | every delivery of the frame     |
// |                    |                                 | join); a worker not created     | decoder                         |
// | cipher key hold    | zr_ntrip_start_rtcm, before the | zr_ntrip_stop_rtcm after the    | zr_ntrip_set_cipher_key, which  |
// | (crypto)           | worker is created               | join; a worker not created      | is refused meanwhile            |
//
// Every one is a single word read and written atomically; every transition of
// ntrip_started is one atomic step, so of two threads that start (or stop) at once exactly
// one goes ahead and the other takes the "already" path.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/log.h"
#include "zr_ntrip.h"

namespace zr {

// The one client context of the process.
ntrip_client *client_instance();

// The phases of ntrip_started. Anything but phase_stopped counts as started.
enum run_phase : int32_t {
    phase_stopped = 0,
    phase_starting = 1,  // a start creates the worker
    phase_started = 2,
    phase_stopping = 3,  // a stop runs the stop sequence
};
std::atomic<run_phase> &ntrip_started();

// The worker runs while set (see the table above).
std::atomic<bool> &ntrip_running();

// The application's receiver of decrypted corrections (see the table above).
std::atomic<zr_ntrip_callback> &rtcm_callback();

// The worker thread's body; arg is the client context.
void *ntrip_client_controller(void *arg);

// Whether the calling thread is the client's worker (a callback running on it).
bool on_worker_thread();

// How client_start ended.
enum class start_result {
    started,    // the worker was created (a stop asked meanwhile has been carried out)
    busy,       // the phase was not stopped: a client is started, starting or stopping
    no_worker,  // the worker could not be created; everything is undone
};

// The start of the library's client, for zr_ntrip_start and zr_ntrip_start_rtcm: takes the
// phase from stopped to starting, initialises the client and creates the worker; `announce`,
// when given, is logged once the worker exists, still inside the start. A stop made on this
// thread meanwhile (from the log callback) is carried out before it returns.
start_result client_start(const ntrip_settings *settings, zr_ntrip_callback callback,
                          const log_line<> *announce);

// How client_stop ended.
enum class stop_result {
    stopped,      // the stop sequence ran: the worker, if any, has been joined
    deferred,     // made on the starting thread: the start carries it out before it returns
    not_started,  // nothing to stop (or another thread's stop is under way)
    on_worker,    // made on the worker thread, which cannot join itself: nothing changed
};

// The stop of the library's client, for zr_ntrip_stop (only_if_started: a stopped phase is
// "not started") and zr_ntrip_stop_rtcm (the sequence runs with or without a worker).
// `announce`, when given, is logged just before the stop sequence. A stop meeting another
// thread's start waits for it to end.
stop_result client_stop(bool only_if_started, const log_line<> *announce);

}  // namespace zr
