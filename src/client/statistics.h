// The client's statistics for a status screen (see zr_ntrip_get_statistics): counted by the
// worker as it receives, delivers and raises events, read by any thread as one consistent
// snapshot. No lock is taken: the worker, the one writer, marks each update with a sequence
// word, and a reader copies again when an update ran meanwhile.
#pragma once

#include <cstdint>

#include "zr_ntrip.h"

namespace zr {

// The start of the library's client, before its worker exists: every figure back to zero.
void statistics_start();

// Every event the worker raises (the observer of the link's events); hands it on to the
// retry policy.
void statistics_event(const zr_ntrip_event *event);

// The worker: count stream bytes received into the frame decoder.
void statistics_received(uint32_t count);

// The worker: a decrypted frame of count bytes, delivered to the application or not (no
// callback was set); its bytes are scanned for RTCM 3 messages.
void statistics_frame(const uint8_t *bytes, uint32_t count, bool delivered);

// The worker, on its way out: a login still counted as connected ends.
void statistics_worker_end();

}  // namespace zr
