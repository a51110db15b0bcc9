// The application's receiver of events (see zr_ntrip_set_event_callback) and the one door
// through which the worker raises them. Events are raised only on the worker thread, outside
// every lock, so a callback may call back into the interface as the header allows.
//
// Only the library's worker raises: a link step run on any other thread (an application's
// own context, a test) raises nothing. Once the stop has marked the client closed nothing is
// raised either: the steps that fail because of the stop are not news to the application.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "link/context.h"
#include "zr_ntrip.h"

namespace zr {

// Written by zr_ntrip_set_event_callback on any thread, read by the worker at each event.
std::atomic<zr_ntrip_event_callback> &event_callback();

// The client core's own reader of every event the worker raises (its statistics and its
// retry policy), called just before the application's receiver, whether or not one is set.
using event_observer = void (*)(const zr_ntrip_event *event);
void event_observer_set(event_observer observer);

// Marks the calling thread as the library's worker (true at its start, false on its way
// out): events are raised on that thread only.
void event_worker_thread(bool worker);

// Hands one event to the application's receiver, if one is set. reason may be null ("").
// state is read from the client at the call.
void event_raise(const ntrip_client *client, int32_t kind, int32_t cause = 0, int32_t code = 0,
                 const char *reason = nullptr);

// The same, from a worker that has stopped its own client (the retry policy's give-up): the
// event carries NTRIP_STATE_IDLE, the state the application reads from then on. Nothing is
// raised once a stop has marked the client closed.
void event_raise_stopped(const ntrip_client *client, int32_t kind, int32_t code = 0,
                         const char *reason = nullptr);

// ZR_NTRIP_EVENT_LINK_LOST for a link that failed with the socket layer's code: the receive
// time-out is silence, the peer's close is a close, ECONNRESET and EPIPE are a reset (for
// ZR_SK_ERR_RECV, platform_error is the receive's own error), anything else an error.
void event_link_lost(const ntrip_client *client, int32_t code, int32_t platform_error = 0,
                     const char *reason = nullptr);

// The caster accepted a login: ZR_NTRIP_EVENT_CONNECTED, and the next correction delivered
// raises ZR_NTRIP_EVENT_FIRST_CORRECTION.
void event_login_accepted(const ntrip_client *client);

// The caster did not accept a login: ZR_NTRIP_EVENT_LOGIN_REFUSED with the first line of
// its answer (count bytes, not terminated; none: "") and the socket layer's code of an
// exchange that failed (0 when an answer came).
void event_login_refused(const ntrip_client *client, const char *answer, size_t count,
                         int32_t code = 0);

// Called by the frame decoder after each delivery; raises the login's first correction.
void event_correction_delivered();

// A delivery to the application's correction or event callback, counted while it runs (on
// the worker): the scope is entered before the callback and the word that allows it are
// read.
class delivery_scope {
  public:
    delivery_scope();
    ~delivery_scope();
    delivery_scope(const delivery_scope &) = delete;
    delivery_scope &operator=(const delivery_scope &) = delete;
};

// Waits until no delivery is in progress. Called after the correction callback has been
// cleared and the client marked closed, by a thread other than the worker: a delivery that
// began before sees the callback it read to its end, every later one finds nothing to call.
void deliveries_quiesce();

}  // namespace zr
