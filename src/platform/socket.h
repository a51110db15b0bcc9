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

// zr_sk_recv_nb whose wait also ends when wake_fd becomes readable: ZR_SK_ERR_STOPPED then,
// nothing received, nothing reported. wake_fd -1 and not_before_ns 0 is zr_sk_recv_nb
// itself. With ZR_SK_ERR_RECV, errno holds the receive's own error (a reset is ECONNRESET)
// when it returns. not_before_ns (monotonic_ns; 0: none): nothing is received sooner. What
// the wait finds earlier stays in the socket until then, in one more wait that the wake
// ends as well; the time-out bounds only the wait for data.
int32_t sk_recv_wait(int32_t sk, void *buf, int32_t size, const struct timeval &timeout,
                     int32_t *received, int wake_fd, int64_t not_before_ns = 0);

// Sends all length bytes of data on sk, waiting with poll() on the socket and on wake_fd
// (-1: none) whenever its buffer is full. One bound covers the whole send: the socket's send
// time-out (SO_SNDTIMEO; none set: no bound), as for one blocking send. ZR_SK_OK with
// *sent = length; ZR_SK_BSD_EAGAIN (35, what a blocking send answers at its time-out) when
// the bound ran out; ZR_SK_ERR_STOPPED when the wake ended the wait; otherwise the send's
// translated error. *sent: the bytes that went out, in every case. The socket's blocking
// mode is left as it is.
int32_t sk_send_wait(int32_t sk, const void *data, int32_t length, int32_t *sent, int wake_fd);

// zr_sk_connect whose wait also ends when wake_fd becomes readable. The connect is made
// non-blocking and awaited with poll() for as long as the socket's send time-out
// (SO_SNDTIMEO, which bounds a blocking connect; none set: no bound), so the results are
// zr_sk_connect's: 1, the translated code of the failure, 36 (EINPROGRESS) when the time
// ran out; ZR_SK_ERR_STOPPED when the wake ended the wait. The socket is blocking again
// afterwards. wake_fd -1 is zr_sk_connect itself.
int32_t sk_connect_wait(int32_t sk, const struct sockaddr *addr, uint32_t addr_len, int wake_fd);

}  // namespace zr
