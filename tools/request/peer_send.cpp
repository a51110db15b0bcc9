#include "tools/request/peer_send.h"

#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>

namespace zr_tools {

bool send_all(int fd, const uint8_t *data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool send_text(int fd, const std::string &text) {
    return send_all(fd, reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

}  // namespace zr_tools
