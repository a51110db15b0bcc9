// The client core's process-wide state, shared by its files.
#pragma once

#include <atomic>
#include <cstdint>

#include "zr_ntrip.h"

namespace zr {

// The one client context of the process.
ntrip_client *client_instance();

// Set by a successful zr_ntrip_start, cleared by zr_ntrip_stop (application threads).
std::atomic<bool> &ntrip_started();

// The worker runs while set: set by zr_ntrip_init, cleared by the stop sequence and
// zr_ntrip_uninit; read by the worker loop and zr_ntrip_ConnectState.
std::atomic<bool> &ntrip_running();

// The application's receiver of decrypted corrections: set at start, cleared by the stop
// sequence before the join, read by the frame decoder before every delivery.
std::atomic<zr_ntrip_callback> &rtcm_callback();

// The worker thread's body; arg is the client context.
void *ntrip_client_controller(void *arg);

}  // namespace zr
