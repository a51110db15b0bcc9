// The worker's stoppable waits on a socket: receive, send and connect that also end when the
// stop wake becomes readable (see socket.h).
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdint>

#include "platform/monotonic.h"
#include "platform/socket.h"
#include "platform/socket_codes.h"
#include "platform/wake.h"
#include "zr_socket.h"

namespace {

// What zr_sk_set_nonblock(sk, 1) answers, without its switch: ZR_SK_OK for a blocking
// socket, ZR_SK_ERR_SAME_MODE for one already non-blocking, else the translated error.
int32_t blocking_test(int32_t sk) {
    int status = 0;
    const int32_t found = zr::sk_read_mode(sk, &status);
    if (found != ZR_SK_OK) return found;
    return (status & O_NONBLOCK) != 0 ? ZR_SK_ERR_SAME_MODE : ZR_SK_OK;
}

// The bound of one blocking send or connect in milliseconds: the socket's send time-out
// (SO_SNDTIMEO), -1 where none is set (no bound) or it cannot be read.
int32_t send_bound_ms(int32_t sk) {
    struct timeval bound {};
    socklen_t bound_len = sizeof bound;
    int32_t ms = -1;
    if (::getsockopt(sk, SOL_SOCKET, SO_SNDTIMEO, &bound, &bound_len) == 0 &&
        (bound.tv_sec != 0 || bound.tv_usec != 0) && zr::sk_wait_ms(bound, &ms) != ZR_SK_OK)
        ms = -1;
    return ms;
}

constexpr const char *mode_prefix = "zr_sk_recv_nb: zr_sk_set_nonblock:";
constexpr const char *wait_prefix = "zr_sk_recv_nb: zr_sk_select:";
constexpr const char *recv_prefix = "zr_sk_recv_nb: zr_sk_recv:";

}  // namespace

namespace zr {

// see socket.h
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
        // A signal handled on this thread ends poll() early (SA_RESTART does not restart it):
        // the wait goes on for the time that is left.
        const int64_t wait_end = monotonic_ms() + ms;
        for (;;) {
            ready = ::poll(p, watched, ms);
            if (ready >= 0 || errno != EINTR) break;
            const int64_t left = wait_end - monotonic_ms();
            ms = left > 0 ? static_cast<int32_t>(left) : 0;
        }
        if (ready < 0) {
            wait_error = sk_code_for(errno, sk_no_errors);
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
            zr_sk_perror(recv_prefix, sk_failure(sk_transfer_errors));
            result = ZR_SK_ERR_RECV;
        }
    }

    if (result == ZR_SK_ERR_RECV) errno = recv_error;
    return result;
}

int32_t sk_send_wait(int32_t sk, const void *data, int32_t length, int32_t *sent, int wake_fd) {
    *sent = 0;
    // The whole send has the bound of one blocking send.
    const int32_t ms = send_bound_ms(sk);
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
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return sk_failure(sk_transfer_errors);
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
            return sk_code_for(errno, sk_no_errors);
        }
        if (wake_fd >= 0 && p[1].revents != 0) return ZR_SK_ERR_STOPPED;
        if (ready == 0) return ZR_SK_BSD_EAGAIN;  // what a blocking send gives at its time-out
        if ((p[0].revents & POLLNVAL) != 0) return sk_code_for(EBADF, sk_transfer_errors);
        // POLLOUT, or an error / hang-up that the next send reports.
    }
    return ZR_SK_OK;
}

int32_t sk_connect_wait(int32_t sk, const struct sockaddr *addr, uint32_t addr_len, int wake_fd) {
    if (wake_fd < 0) return zr_sk_connect(sk, addr, addr_len);
    // A blocking connect gives up after the socket's send time-out: the wait below keeps
    // that bound; none set waits for the platform's own end of the attempt.
    const int32_t ms = send_bound_ms(sk);
    const int status = ::fcntl(sk, F_GETFL);
    if (status < 0 || ::fcntl(sk, F_SETFL, status | O_NONBLOCK) < 0)
        return zr_sk_connect(sk, addr, addr_len);

    int32_t result = ZR_SK_OK;
    if (::connect(sk, addr, static_cast<socklen_t>(addr_len)) != 0) {
        if (errno != EINPROGRESS) {
            result = sk_failure(sk_connect_errors);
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
                result = sk_failure(sk_connect_errors);
            } else if (p[1].revents != 0) {
                result = ZR_SK_ERR_STOPPED;
            } else if (ready == 0) {
                result = ZR_SK_BSD_EINPROGRESS;  // what a blocking connect gives at its time-out
            } else if (::getsockopt(sk, SOL_SOCKET, SO_ERROR, &error, &error_len) != 0) {
                result = sk_failure(sk_connect_errors);
            } else if (error != 0) {
                result = sk_code_for(error, sk_connect_errors);
            }
        }
    }
    (void)::fcntl(sk, F_SETFL, status);
    return result;
}
}  // namespace zr
