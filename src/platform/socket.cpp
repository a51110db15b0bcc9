// The socket layer's exported wrappers: one platform call per wrapper, one result convention
// (see zr_socket.h). The worker's stoppable waits are in socket_waits.cpp.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "platform/console_lines.h"
#include "platform/log_sites.h"
#include "platform/reasons.h"
#include "platform/socket.h"
#include "platform/socket_codes.h"
#include "zr_socket.h"

static_assert(sizeof(socklen_t) == sizeof(uint32_t), "length words cross the C interface");

namespace {

int32_t create(int32_t family, int32_t type, int32_t protocol, int32_t *sk) {
    // Close-on-exec from the start: a child the application starts (system, posix_spawn)
    // never inherits the connection and never keeps it open after the library closes it.
    int fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
    if (fd < 0) return zr::sk_failure(zr::sk_create_errors);
    *sk = fd;
    return ZR_SK_OK;
}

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
    int32_t code = sk_failure(sk_no_errors);
    reason_set(err, platform_reason::socket_close_fail, code);
    return code;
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
    if (::connect(sk, addr, static_cast<socklen_t>(addr_len)) != 0)
        return zr::sk_failure(zr::sk_connect_errors);
    return ZR_SK_OK;
}

int32_t zr_sk_send(int32_t sk, const void *data, int32_t length, int32_t flags, int32_t *sent) {
    // MSG_NOSIGNAL: a send on a connection the peer has reset fails with a code instead of
    // raising SIGPIPE, which would end the host application.
    ssize_t n = ::sendto(sk, data, static_cast<size_t>(length), flags | MSG_NOSIGNAL, nullptr, 0);
    if (n < 0) return zr::sk_failure(zr::sk_transfer_errors);
    *sent = static_cast<int32_t>(n);
    return ZR_SK_OK;
}

int32_t zr_sk_recv(int32_t sk, void *buf, int32_t size, int32_t flags, int32_t *received) {
    ssize_t n = ::recvfrom(sk, buf, static_cast<size_t>(size), flags, nullptr, nullptr);
    if (n < 0) return zr::sk_failure(zr::sk_transfer_errors);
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
    const int32_t found = zr::sk_read_mode(sk, &status);
    if (found != ZR_SK_OK) return found;
    bool is_nonblocking = (status & O_NONBLOCK) != 0;
    if (is_nonblocking == (nonblock != 0)) return ZR_SK_ERR_SAME_MODE;
    status = nonblock != 0 ? (status | O_NONBLOCK) : (status & ~O_NONBLOCK);
    if (::fcntl(sk, F_SETFL, status) < 0) return zr::sk_failure(zr::sk_mode_errors);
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
        zr::console_print(perror_os_value, prefix, zr::sk_platform_number(code));
        zr::console_print(perror_description, prefix, "");
    }
}

int32_t zr_sk_select(int32_t nfds, fd_set *read_set, fd_set *write_set, fd_set *except_set,
                     struct timeval *timeout, int32_t *ready) {
    int n = ::select(nfds, read_set, write_set, except_set, timeout);
    if (n < 0) return zr::sk_failure(zr::sk_no_errors);
    *ready = n;
    return ZR_SK_OK;
}

int32_t zr_sk_shutdown(int32_t sk, int32_t how) {
    if (::shutdown(sk, how) != 0) return zr::sk_failure(zr::sk_shutdown_errors);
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
        return zr::sk_failure(zr::sk_getsockopt_errors);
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
