// The socket layer's error translation (see socket_codes.h).
#include "platform/socket_codes.h"

#include <errno.h>
#include <fcntl.h>

#include <cstdint>

#include "zr_socket.h"

namespace {

struct bsd_number {
    int32_t platform;
    int32_t code;
};

// Every translation any wrapper applies; a wrapper picks its errors from here by name, and
// zr_sk_perror reads it backwards.
constexpr bsd_number bsd_numbers[] = {
    {EAGAIN, ZR_SK_BSD_EAGAIN},
    {EINPROGRESS, ZR_SK_BSD_EINPROGRESS},
    {ENOTSOCK, ZR_SK_BSD_ENOTSOCK},
    {ENOPROTOOPT, ZR_SK_BSD_ENOPROTOOPT},
    {EPROTONOSUPPORT, ZR_SK_BSD_EPROTONOSUPPORT},
    {EAFNOSUPPORT, ZR_SK_BSD_EAFNOSUPPORT},
    {EADDRINUSE, ZR_SK_BSD_EADDRINUSE},
    {ENETUNREACH, ZR_SK_BSD_ENETUNREACH},
    {ENOBUFS, ZR_SK_BSD_ENOBUFS},
    {EISCONN, ZR_SK_BSD_EISCONN},
    {ENOTCONN, ZR_SK_BSD_ENOTCONN},
    {ETIMEDOUT, ZR_SK_BSD_ETIMEDOUT},
    {ECONNREFUSED, ZR_SK_BSD_ECONNREFUSED},
    {EDEADLK, ZR_SK_BSD_EDEADLK},
    {ENOLCK, ZR_SK_BSD_ENOLCK},
};

int32_t bsd_code(int32_t platform) {
    for (const auto &b : bsd_numbers)
        if (b.platform == platform) return b.code;
    return platform;
}

}  // namespace

namespace zr {

// see socket_codes.h
int32_t sk_code_for(int32_t error, const int32_t *translated) {
    if (error == EPERM) return ZR_SK_ERR_EPERM;
    for (const int32_t *e = translated; *e != 0; ++e)
        if (*e == error) return bsd_code(error);
    return error;
}

int32_t sk_failure(const int32_t *translated) { return sk_code_for(errno, translated); }

int32_t sk_platform_number(int32_t code) {
    for (const auto &b : bsd_numbers)
        if (b.code == code) return b.platform;
    return code;
}

int32_t sk_read_mode(int32_t sk, int *status) {
    *status = ::fcntl(sk, F_GETFL);
    return *status < 0 ? sk_failure(sk_mode_errors) : ZR_SK_OK;
}

}  // namespace zr
