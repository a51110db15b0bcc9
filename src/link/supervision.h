// Link supervision's receive of the stream, for the worker's loop.
#pragma once

#include <cstdint>

#include "zr_gnss_ntrip.h"

namespace zr {

// The stream receive (zr_gnss_ntrip_recv, beside it in supervision.cpp): while streaming, the kept
// bytes first, then the socket's, through the login's filter while its header text lasts.
// *new_login (may be null) is true for the first receive after a login: whatever a receiver
// gathered from the stream before belongs to the lost connection. not_before_ns
// (monotonic_ns; 0: none): no bytes are taken from the socket sooner; bytes that are there
// earlier wait for that time (a stop ends the wait). The bytes kept from the login's answer
// are handed out at once.
int32_t stream_receive(ntrip_client *client, char *buf, int32_t size, int32_t *received,
                       bool *new_login, int64_t not_before_ns = 0);

}  // namespace zr
