// The client core's process-wide state, shared by its files.
//
// The process-wide words, each "on" for its own span:
//
// | word               | set by                          | cleared by                      | guards                          |
// |--------------------|---------------------------------|---------------------------------|---------------------------------|
// | user_agree_privacy | zr_ntrip_setUserAgreePrivacy    | zr_ntrip_setUserAgreePrivacy(0) | every gated call of the         |
// | (api.cpp)          | (non-zero)                      |                                 | application interface           |
// | ntrip_started      | zr_ntrip_start: stopped ->      | zr_ntrip_stop: started ->       | one client through the          |
// |                    | starting (one exchange), then   | stopping (one exchange), then   | interface; a start and a stop   |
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

}  // namespace zr
