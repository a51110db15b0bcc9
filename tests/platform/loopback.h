// Real TCP connections over 127.0.0.1 for the socket layer's tests: a listener on a free
// port, a client made and connected through the layer, the accepted server side, and small
// probes of a descriptor's state.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "zr_socket.h"

namespace zr_test {

inline sockaddr_in loopback_address(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A TCP socket bound to a free loopback port; listening unless asked not to (a bound socket
// that does not listen answers every connect with a reset: a closed port nobody can take).
class loopback_port {
  public:
    explicit loopback_port(bool listening = true) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = loopback_address(0);
        ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
        if (listening) ::listen(fd_, 8);
    }
    ~loopback_port() {
        if (fd_ >= 0) ::close(fd_);
    }
    loopback_port(const loopback_port &) = delete;
    loopback_port &operator=(const loopback_port &) = delete;

    int fd() const { return fd_; }
    sockaddr_in address() const { return loopback_address(port_); }

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// One connection: `client` made by zr_sk_init and zr_sk_connect, `server` accepted.
struct tcp_pair {
    int32_t client = -1;
    int server = -1;
    int32_t init_result = 0;
    int32_t connect_result = 0;

    explicit tcp_pair(const loopback_port &port) {
        char text[ZR_SK_ERR_TEXT_SIZE] = {};
        init_result = zr_sk_init(&client, text, 30);
        sockaddr_in a = port.address();
        connect_result = zr_sk_connect(client, reinterpret_cast<sockaddr *>(&a), sizeof a);
        if (connect_result == ZR_SK_OK) server = ::accept(port.fd(), nullptr, nullptr);
    }
    ~tcp_pair() {
        if (client >= 0) ::close(client);
        if (server >= 0) ::close(server);
    }
    tcp_pair(const tcp_pair &) = delete;
    tcp_pair &operator=(const tcp_pair &) = delete;

    bool ok() const { return init_result == ZR_SK_OK && connect_result == ZR_SK_OK && server >= 0; }

    void close_server() {
        ::close(server);
        server = -1;
    }
    // Closes the server side with a reset instead of an orderly end.
    void reset_server() {
        linger l{};
        l.l_onoff = 1;
        l.l_linger = 0;
        ::setsockopt(server, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close_server();
    }
};

// Waits (generously) until fd has something for a reader: data, end of stream or an error.
inline bool wait_readable(int fd, int ms = 10000) {
    pollfd p{};
    p.fd = fd;
    p.events = POLLIN;
    return ::poll(&p, 1, ms) == 1;
}

inline bool is_nonblocking(int fd) { return (::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }

// A descriptor number that is not open.
inline int closed_descriptor() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ::close(fd);
    return fd;
}

}  // namespace zr_test
