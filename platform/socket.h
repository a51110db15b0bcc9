// Internal side of the socket layer: the steps that write an error text take the caller's
// reason buffer with its capacity (the exported forms assume ZR_SK_ERR_TEXT_SIZE bytes).
#pragma once

#include <cstdint>

#include "platform/reason.h"
#include "zr_socket.h"

namespace zr {

// zr_sk_init with a bounded error text.
int32_t sk_init(int32_t *sk, reason err, int32_t timeout_s);

// zr_sk_uninit with a bounded error text.
int32_t sk_uninit(int32_t sk, reason err);

// The poll() time-out in milliseconds for a select()-style record: microseconds of 1000000
// or more carry into the seconds, a partial millisecond rounds up, and the result is capped at
// INT32_MAX. 1 with *ms set; EINVAL for a record that select() refuses (negative after the
// carry), *ms untouched.
int32_t sk_wait_ms(const struct timeval &timeout, int32_t *ms);

}  // namespace zr
