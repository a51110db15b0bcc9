// The socket layer: one platform call per wrapper, one result convention (see zr_socket.h).
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "platform/console_lines.h"
#include "platform/log_sites.h"
#include "platform/monotonic.h"
#include "platform/reasons.h"
#include "platform/socket.h"
#include "platform/wake.h"
#include "zr_socket.h"

static_assert(sizeof(socklen_t) == sizeof(uint32_t), "length words cross the C interface");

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

// The errors each wrapper translates, closed by 0.
constexpr int32_t create_errors[] = {EPROTONOSUPPORT, EAFNOSUPPORT, ENOBUFS, 0};
constexpr int32_t connect_errors[] = {EAGAIN,      EINPROGRESS, ENOTSOCK,  EAFNOSUPPORT, EADDRINUSE,
                                      ENETUNREACH, EISCONN,     ETIMEDOUT, ECONNREFUSED, 0};
constexpr int32_t transfer_errors[] = {EAGAIN, ENOTSOCK, ENOTCONN, ECONNREFUSED, 0};
constexpr int32_t mode_errors[] = {EAGAIN, EDEADLK, ENOLCK, 0};
constexpr int32_t shutdown_errors[] = {ENOTSOCK, ENOTCONN, 0};
constexpr int32_t getsockopt_errors[] = {ENOTSOCK, ENOPROTOOPT, 0};
constexpr int32_t no_errors[] = {0};

int32_t bsd_code(int32_t platform) {
    for (const auto &b : bsd_numbers)
        if (b.platform == platform) return b.code;
    return platform;
}

// The code for the platform error `error`: its BSD number when the wrapper translates it.
// EPERM is 1 and would read as success, so it never leaves the layer as itself.
int32_t code_for(int32_t error, const int32_t *translated) {
    if (error == EPERM) return ZR_SK_ERR_EPERM;
    for (const int32_t *e = translated; *e != 0; ++e)
        if (*e == error) return bsd_code(error);
    return error;
}

int32_t failure(const int32_t *translated) { return code_for(errno, translated); }

int32_t create(int32_t family, int32_t type, int32_t protocol, int32_t *sk) {
    // Close-on-exec from the start: a child the application starts (system, posix_spawn)
    // never inherits the connection and never keeps it open after the library closes it.
    int fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
    if (fd < 0) return failure(create_errors);
    *sk = fd;
    return ZR_SK_OK;
}

// The platform number behind a code for the "os specific error value" line: codes are read
// as BSD numbers where a wrapper translates into them, everything else stands for itself.
int32_t platform_number(int32_t code) {
    for (const auto &b : bsd_numbers)
        if (b.code == code) return b.platform;
    return code;
}

// The descriptor's status flags into *status: ZR_SK_OK, or the translated error.
int32_t read_mode(int32_t sk, int *status) {
    *status = ::fcntl(sk, F_GETFL);
    return *status < 0 ? failure(mode_errors) : ZR_SK_OK;
}

// What zr_sk_set_nonblock(sk, 1) answers, without its switch: ZR_SK_OK for a blocking
// socket, ZR_SK_ERR_SAME_MODE for one already non-blocking, else the translated error.
int32_t blocking_test(int32_t sk) {
    int status = 0;
    const int32_t found = read_mode(sk, &status);
    if (found != ZR_SK_OK) return found;
    return (status & O_NONBLOCK) != 0 ? ZR_SK_ERR_SAME_MODE : ZR_SK_OK;
}

constexpr const char *mode_prefix = "zr_sk_recv_nb: zr_sk_set_nonblock:";
constexpr const char *wait_prefix = "zr_sk_recv_nb: zr_sk_select:";
constexpr const char *recv_prefix = "zr_sk_recv_nb: zr_sk_recv:";

}  // namespace

namespace zr {

int32_t sk_init(int32_t *sk, reason err, int32_t timeout_s) {
    int32_t fd = -1;
    int32_t code = create(AF_INET, SOCK_STREAM, IPPROTO_TCP, &fd);
    if (code != ZR_SK_OK) {
        reason_set(err, platform_reason::socket_create_fail, code);
        return code;
    }
    *sk = fd;
    // A blocking receive, send or connect gives up after this long; failures to set it are
    // not the caller's concern (the socket still works, only without the bound).
    struct timeval tv {};
    tv.tv_sec = timeout_s;
    tv.tv_usec = 0;
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    return ZR_SK_OK;
}

int32_t sk_uninit(int32_t sk, reason err) {
    if (::close(sk) == 0) return ZR_SK_OK;
    int32_t code = failure(no_errors);
    reason_set(err, platform_reason::socket_close_fail, code);
    return code;
}

int32_t sk_wait_ms(const struct timeval &timeout, int32_t *ms) {
    // select() carries whole seconds out of the microseconds and refuses what is negative
    // after that; poll() would take a negative time-out as "wait for ever".
    int64_t sec = static_cast<int64_t>(timeout.tv_sec) + timeout.tv_usec / 1000000;
    int64_t usec = timeout.tv_usec % 1000000;
    if (sec < 0 || usec < 0) return EINVAL;
    constexpr int64_t cap = INT32_MAX;
    int64_t whole = sec > cap / 1000 ? cap : sec * 1000;
    int64_t total = whole + (usec + 999) / 1000;
    *ms = static_cast<int32_t>(total > cap ? cap : total);
    return ZR_SK_OK;
}

int32_t sk_recv_wait(int32_t sk, void *buf, int32_t size, const struct timeval &timeout,
                     int32_t *received, int wake_fd, int64_t not_before_ns) {
    // The receive below is the only step that must not block, and MSG_DONTWAIT keeps it
    // from blocking on its own: the socket's mode is tested, never switched. A socket that
    // already is non-blocking is refused as the switch would refuse it, and one that is
    // blocking stays so throughout: one fcntl() per receive instead of four.
    const int32_t mode = blocking_test(sk);
    if (mode != ZR_SK_OK) {
        zr_sk_perror(mode_prefix, mode);
        return ZR_SK_ERR_MODE;
    }

    // poll() rather than select(): a select set holds only descriptors below 1024, and an app
    // may well have more open. Readiness is that of a select read set: data, end of stream,
    // or a pending error.
    int32_t result;
    int recv_error = 0;  // the receive's own error, given back in errno with ZR_SK_ERR_RECV
    int32_t ms = 0;
    int32_t wait_error = sk_wait_ms(timeout, &ms);
    int ready = 0;
    struct pollfd p[2] = {};
    const nfds_t watched = wake_fd >= 0 ? 2 : 1;
    if (wait_error == ZR_SK_OK) {
        p[0].fd = sk;
        p[0].events = POLLIN;
        p[1].fd = wake_fd;
        p[1].events = POLLIN;
        ready = ::poll(p, watched, ms);
        if (ready < 0) {
            wait_error = code_for(errno, no_errors);
        } else if (ready > 0 && (p[0].revents & POLLNVAL) != 0) {
            wait_error = EBADF;  // select() refuses a descriptor that is not open
        }
    }

    if (wait_error != ZR_SK_OK) {
        zr_sk_perror(wait_prefix, wait_error);
        result = ZR_SK_ERR_SELECT;
    } else if (watched == 2 && p[1].revents != 0) {
        result = ZR_SK_ERR_STOPPED;  // the client was stopped: nothing is taken
    } else if (ready == 0) {
        result = ZR_SK_ERR_TIMEOUT;
    } else if (not_before_ns != 0 && !wait_until_ns(wake_fd, not_before_ns)) {
        result = ZR_SK_ERR_STOPPED;  // stopped while the bytes waited for their time
    } else {
        ssize_t n = ::recvfrom(sk, buf, static_cast<size_t>(size), MSG_DONTWAIT, nullptr, nullptr);
        if (n >= 0) {
            *received = static_cast<int32_t>(n);
            result = n > 0 ? ZR_SK_OK : ZR_SK_ERR_CLOSED;
        } else {
            recv_error = errno;
            zr_sk_perror(recv_prefix, failure(transfer_errors));
            result = ZR_SK_ERR_RECV;
        }
    }

    if (result == ZR_SK_ERR_RECV) errno = recv_error;
    return result;
}

int32_t sk_send_wait(int32_t sk, const void *data, int32_t length, int32_t *sent, int wake_fd) {
    *sent = 0;
    // The whole send has the bound of one blocking send: the socket's send time-out
    // (SO_SNDTIMEO; none set: no bound).
    struct timeval bound {};
    socklen_t bound_len = sizeof bound;
    int32_t ms = -1;
    if (::getsockopt(sk, SOL_SOCKET, SO_SNDTIMEO, &bound, &bound_len) == 0 &&
        (bound.tv_sec != 0 || bound.tv_usec != 0) && sk_wait_ms(bound, &ms) != ZR_SK_OK)
        ms = -1;
    const int64_t begun = monotonic_ms();
    const auto *bytes = static_cast<const uint8_t *>(data);
    while (*sent < length) {
        // MSG_DONTWAIT: this send alone does not block, the socket's mode is left as it is.
        const ssize_t n = ::sendto(sk, bytes + *sent, static_cast<size_t>(length - *sent),
                                   MSG_NOSIGNAL | MSG_DONTWAIT, nullptr, 0);
        if (n > 0) {
            // A count beyond what was asked could only be a broken platform.
            if (n > length - *sent) return ZR_SK_BSD_EAGAIN;
            *sent += static_cast<int32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return failure(transfer_errors);
        // The socket's buffer is full (or a send took nothing): wait for room, the stop, or
        // the end of the bound.
        int32_t left = -1;
        if (ms >= 0) {
            const int64_t passed = monotonic_ms() - begun;
            if (passed >= ms) return ZR_SK_BSD_EAGAIN;
            left = ms - static_cast<int32_t>(passed);
        }
        struct pollfd p[2] = {};
        p[0].fd = sk;
        p[0].events = POLLOUT;
        p[1].fd = wake_fd;
        p[1].events = POLLIN;
        const int ready = ::poll(p, wake_fd >= 0 ? 2 : 1, left);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return code_for(errno, no_errors);
        }
        if (wake_fd >= 0 && p[1].revents != 0) return ZR_SK_ERR_STOPPED;
        if (ready == 0) return ZR_SK_BSD_EAGAIN;  // what a blocking send gives at its time-out
        if ((p[0].revents & POLLNVAL) != 0) return code_for(EBADF, transfer_errors);
        // POLLOUT, or an error / hang-up that the next send reports.
    }
    return ZR_SK_OK;
}

int32_t sk_connect_wait(int32_t sk, const struct sockaddr *addr, uint32_t addr_len, int wake_fd) {
    if (wake_fd < 0) return zr_sk_connect(sk, addr, addr_len);
    // A blocking connect gives up after the socket's send time-out: the wait below keeps
    // that bound, 0 (none set) waits for the platform's own end of the attempt.
    struct timeval bound {};
    socklen_t bound_len = sizeof bound;
    int32_t ms = -1;
    if (::getsockopt(sk, SOL_SOCKET, SO_SNDTIMEO, &bound, &bound_len) == 0 &&
        (bound.tv_sec != 0 || bound.tv_usec != 0) && sk_wait_ms(bound, &ms) != ZR_SK_OK)
        ms = -1;
    const int status = ::fcntl(sk, F_GETFL);
    if (status < 0 || ::fcntl(sk, F_SETFL, status | O_NONBLOCK) < 0)
        return zr_sk_connect(sk, addr, addr_len);

    int32_t result = ZR_SK_OK;
    if (::connect(sk, addr, static_cast<socklen_t>(addr_len)) != 0) {
        if (errno != EINPROGRESS) {
            result = failure(connect_errors);
        } else {
            struct pollfd p[2] = {};
            p[0].fd = sk;
            p[0].events = POLLOUT;
            p[1].fd = wake_fd;
            p[1].events = POLLIN;
            int ready;
            do { ready = ::poll(p, 2, ms); } while (ready < 0 && errno == EINTR);
            int error = 0;
            socklen_t error_len = sizeof error;
            if (ready < 0) {
                result = failure(connect_errors);
            } else if (p[1].revents != 0) {
                result = ZR_SK_ERR_STOPPED;
            } else if (ready == 0) {
                result = ZR_SK_BSD_EINPROGRESS;  // what a blocking connect gives at its time-out
            } else if (::getsockopt(sk, SOL_SOCKET, SO_ERROR, &error, &error_len) != 0) {
                result = failure(connect_errors);
            } else if (error != 0) {
                result = code_for(error, connect_errors);
            }
        }
    }
    (void)::fcntl(sk, F_SETFL, status);
    return result;
}
}  // namespace zr

// see zr_socket.h
int32_t zr_sk_init(int32_t *sk, char *err_text, int32_t timeout_s) {
    return zr::sk_init(sk, zr::reason{err_text, ZR_SK_ERR_TEXT_SIZE}, timeout_s);
}

int32_t zr_sk_socket(int32_t family, int32_t type, int32_t protocol, int32_t *sk) {
    return create(family, type, protocol, sk);
}

int32_t zr_sk_uninit(int32_t sk, char *err_text) {
    return zr::sk_uninit(sk, zr::reason{err_text, ZR_SK_ERR_TEXT_SIZE});
}

int32_t zr_sk_close(int32_t sk) { return zr::sk_uninit(sk, zr::reason{nullptr, 0}); }

int32_t zr_sk_connect(int32_t sk, const struct sockaddr *addr, uint32_t addr_len) {
    if (::connect(sk, addr, static_cast<socklen_t>(addr_len)) != 0) return failure(connect_errors);
    return ZR_SK_OK;
}

int32_t zr_sk_send(int32_t sk, const void *data, int32_t length, int32_t flags, int32_t *sent) {
    // MSG_NOSIGNAL: a send on a connection the peer has reset fails with a code instead of
    // raising SIGPIPE, which would end the host application.
    ssize_t n = ::sendto(sk, data, static_cast<size_t>(length), flags | MSG_NOSIGNAL, nullptr, 0);
    if (n < 0) return failure(transfer_errors);
    *sent = static_cast<int32_t>(n);
    return ZR_SK_OK;
}

int32_t zr_sk_recv(int32_t sk, void *buf, int32_t size, int32_t flags, int32_t *received) {
    ssize_t n = ::recvfrom(sk, buf, static_cast<size_t>(size), flags, nullptr, nullptr);
    if (n < 0) return failure(transfer_errors);
    *received = static_cast<int32_t>(n);
    return ZR_SK_OK;
}

int32_t zr_sk_recv_nb(int32_t sk, void *buf, int32_t size, int32_t flags,
                      const struct timeval *timeout, int32_t *received) {
    (void)flags;  // the receive always uses 0
    return zr::sk_recv_wait(sk, buf, size, *timeout, received, -1);
}

int32_t zr_sk_set_nonblock(int32_t sk, int32_t nonblock) {
    int status = 0;
    const int32_t found = read_mode(sk, &status);
    if (found != ZR_SK_OK) return found;
    bool is_nonblocking = (status & O_NONBLOCK) != 0;
    if (is_nonblocking == (nonblock != 0)) return ZR_SK_ERR_SAME_MODE;
    status = nonblock != 0 ? (status | O_NONBLOCK) : (status & ~O_NONBLOCK);
    if (::fcntl(sk, F_SETFL, status) < 0) return failure(mode_errors);
    return ZR_SK_OK;
}

void zr_sk_perror(const char *prefix, int32_t code) {
    zr::log_emit(&zr::platform_log::socket_error, prefix, code);
    using namespace zr::platform_console;
    zr::console_print(perror_code, prefix, code);
    if (code == 1) {
        zr::console_print(perror_success, prefix);
    } else if (code == -1) {
        zr::console_print(perror_unknown, prefix);
    } else if (code < 4) {
        zr::console_print(perror_out_of_range, prefix);
    } else {
        zr::console_print(perror_os_value, prefix, platform_number(code));
        zr::console_print(perror_description, prefix, "");
    }
}

int32_t zr_sk_select(int32_t nfds, fd_set *read_set, fd_set *write_set, fd_set *except_set,
                     struct timeval *timeout, int32_t *ready) {
    int n = ::select(nfds, read_set, write_set, except_set, timeout);
    if (n < 0) return failure(no_errors);
    *ready = n;
    return ZR_SK_OK;
}

int32_t zr_sk_shutdown(int32_t sk, int32_t how) {
    if (::shutdown(sk, how) != 0) return failure(shutdown_errors);
    return ZR_SK_OK;
}

uint32_t zr_sk_inet_addr(const char *text) { return ::inet_addr(text); }

const char *zr_sk_inet_ntoa(uint32_t addr) {
    struct in_addr a {};
    a.s_addr = addr;
    return ::inet_ntoa(a);
}

int32_t zr_sk_getsockopt(int32_t sk, int32_t level, int32_t option, void *value, uint32_t *length) {
    if (::getsockopt(sk, level, option, value, reinterpret_cast<socklen_t *>(length)) != 0)
        return failure(getsockopt_errors);
    return ZR_SK_OK;
}

uint8_t zr_sk_get_conn_state(int32_t sk) {
    // The kernel fills as much of its tcp_info as fits; the state is the first byte. Zeroed
    // first so that a query that fails (a closed descriptor, no socket) reads as 0, never as
    // established.
    alignas(8) unsigned char info[224] = {};
    socklen_t length = sizeof info;
    (void)::getsockopt(sk, IPPROTO_TCP, TCP_INFO, info, &length);
    return info[0];
}
