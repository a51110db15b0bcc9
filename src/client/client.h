// The client core's process-wide words and sequences, shared by its files. Who moves each
// word, from what to what and when, is the table in client/lifecycle.h (the state's rows
// are in link/context.h); client/lifecycle.cpp makes those moves.
#pragma once

#include <atomic>
#include <cstdint>

#include "client/lifecycle.h"
#include "platform/log.h"
#include "zr_ntrip.h"

namespace zr {

// The one client context of the process.
ntrip_client *client_instance();

// The user's consent to the privacy terms: stored by zr_ntrip_setUserAgreePrivacy (0
// withdraws it), read by every gated call.
void consent_store(int32_t agree);
bool consent_given();

// The phase word of the library's client: stopped, starting, started, stopping or joining
// (see run_phase); anything but stopped counts as started.
std::atomic<run_phase> &client_phase();

// The worker runs while set.
std::atomic<bool> &ntrip_running();

// The application's correction callback, given to zr_ntrip_start.
std::atomic<zr_ntrip_callback> &rtcm_callback();

// The worker thread's body; arg is the client context.
void *ntrip_client_controller(void *arg);

// Whether the calling thread is the client's worker (a callback running on it).
bool on_worker_thread();

// The worker, when the retry policy allows no more logins after `refusals` in a row (reason:
// the caster's last status line): the client stops running (zr_ntrip_ConnectState answers 0,
// a sentence handed in is refused), the worker raises the move to NTRIP_STATE_IDLE and
// ZR_NTRIP_EVENT_GAVE_UP, its last events, then the client is marked closed and stopped, so
// the worker leaves its loop, and the next start or stop joins it.
void worker_gives_up(const ntrip_client *client, int32_t refusals, const char *reason);

// A step the worker takes on its own thread as the last of its life, after its last
// callback and log line (the Java bridge detaches the worker from the VM there). Set once,
// before the first start; null: none.
void worker_exit_hook_set(void (*hook)());

// How client_start ended.
enum class start_result {
    started,     // the worker was created (a stop asked meanwhile has been carried out)
    busy,        // the phase was not stopped: a client is started, starting or stopping
    no_worker,   // the worker could not be created; everything is undone
    no_consent,  // gated: consent was withdrawn before the phase was taken; nothing was done
};

// The start of the library's client, for zr_ntrip_start and zr_ntrip_start_rtcm: takes the
// phase from stopped to starting, initialises the client and creates the worker; `announce`,
// when given, is logged once the worker exists, still inside the start. A stop made on this
// thread meanwhile (from the log callback) is carried out before it returns. gated: the
// start of the consent-gated interface, refused once the phase is held when consent was
// withdrawn after the caller's own check (a withdrawal that came before the phase was taken
// found nothing to stop).
start_result client_start(const ntrip_settings *settings, zr_ntrip_callback callback,
                          const log_line<> *announce, bool gated = false);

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
