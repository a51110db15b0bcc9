// A port on 127.0.0.1 where a connect is refused.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

namespace zr_test {

// A port on 127.0.0.1 where nothing listens, so a connect to it is refused. The port stays
// bound (never listening) until the process ends: no caster of a test running beside this
// one can be given it meanwhile, as it could be a port that was bound once and released.
inline uint16_t refusing_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return 0;
    return ntohs(a.sin_port);
}

}  // namespace zr_test
