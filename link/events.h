// The application's receiver of events (see zr_ntrip_set_event_callback) and the one door
// through which the worker raises them. Events are raised only on the worker thread, outside
// every lock, so a callback may call back into the interface as the header allows.
#pragma once

#include <atomic>
#include <cstdint>

#include "zr_ntrip.h"

namespace zr {

// Written by zr_ntrip_set_event_callback on any thread, read by the worker at each event.
std::atomic<zr_ntrip_event_callback> &event_callback();

// Hands one event to the application's receiver, if one is set. reason may be null ("").
// state is read from the client at the call.
void event_raise(const ntrip_client *client, int32_t kind, int32_t cause = 0, int32_t code = 0,
                 const char *reason = nullptr);

}  // namespace zr
