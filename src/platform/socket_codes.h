// The socket layer's error codes: which platform errors each wrapper translates into BSD
// numbers (see zr_socket.h), shared by the exported wrappers and the worker's waits.
#pragma once

#include <errno.h>

#include <cstdint>

namespace zr {

// The errors each wrapper translates, closed by 0.
inline constexpr int32_t sk_create_errors[] = {EPROTONOSUPPORT, EAFNOSUPPORT, ENOBUFS, 0};
inline constexpr int32_t sk_connect_errors[] = {
    EAGAIN,      EINPROGRESS, ENOTSOCK,  EAFNOSUPPORT, EADDRINUSE,
    ENETUNREACH, EISCONN,     ETIMEDOUT, ECONNREFUSED, 0};
inline constexpr int32_t sk_transfer_errors[] = {EAGAIN, ENOTSOCK, ENOTCONN, ECONNREFUSED, 0};
inline constexpr int32_t sk_mode_errors[] = {EAGAIN, EDEADLK, ENOLCK, 0};
inline constexpr int32_t sk_shutdown_errors[] = {ENOTSOCK, ENOTCONN, 0};
inline constexpr int32_t sk_getsockopt_errors[] = {ENOTSOCK, ENOPROTOOPT, 0};
inline constexpr int32_t sk_no_errors[] = {0};

// The code for the platform error `error`: its BSD number when it is one of `translated`,
// else the platform number itself. EPERM is 1 and would read as success, so it never leaves
// the layer as itself (ZR_SK_ERR_EPERM).
int32_t sk_code_for(int32_t error, const int32_t *translated);

// sk_code_for(errno, translated).
int32_t sk_failure(const int32_t *translated);

// The platform number behind a code for the "os specific error value" line: codes are read
// as BSD numbers where a wrapper translates into them, everything else stands for itself.
int32_t sk_platform_number(int32_t code);

// The descriptor's status flags into *status: ZR_SK_OK, or the translated error.
int32_t sk_read_mode(int32_t sk, int *status);

}  // namespace zr
