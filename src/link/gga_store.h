// The GGA store of a context: the latest position sentence handed in and the time of the
// last successful position report, both in the context's link record (link/link_record.h).
// The library's client keeps its sentence across stops; it is zero at load.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/link_record.h"
#include "zr_gnss_ntrip.h"

namespace zr {

// Stores the n characters of text (n < gga_capacity) as client's sentence, under its
// gga_lock. False, nothing stored, when the lock cannot be taken.
bool gga_store_put(ntrip_client *client, const char *text, size_t n);

// Copies client's sentence, zero-terminated, into out (gga_capacity bytes) under its
// gga_lock; its length, 0 when none is stored or the lock cannot be taken.
size_t gga_store_copy(ntrip_client *client, char *out);

// Empties client's sentence, or fills it with text (cut to 511 characters), without its lock:
// for a context no other thread uses (a client not started).
void gga_store_clear(const ntrip_client *client);
void gga_store_fill(const ntrip_client *client, const char *text);

// get_ticktime() of client's last successful report; 0 at first and after every
// reconnection. Written by the worker (reports, reconnection), read by its loop and by tests.
uint32_t report_time_of(const ntrip_client *client);
void report_time_set(const ntrip_client *client, uint32_t ticks);

}  // namespace zr
