// The size of the login request a context makes, known before any login: a start can then
// refuse settings whose request the login could never send.
#pragma once

#include <cstddef>

#include "zr_gnss_ntrip.h"

namespace zr {

// The longest request the login sends (its buffer less the terminating zero). A longer one
// fails every login with "request too long, size:%d".
inline constexpr size_t login_request_max = 511;

// Bytes of the request that zr_gnss_ntrip_authenticate formats for the context's mount
// point, interval, device_id, device_type, user and passwd (each read up to its zero byte,
// never past its array), without the terminating zero.
size_t login_request_size(const ntrip_client *client);

}  // namespace zr
