#include "link/caster_socket.h"

#include "platform/socket.h"

namespace zr {

int32_t caster_socket_close(ntrip_client *client, reason err, int32_t *close_code) {
    const int32_t held = client->sk;
    if (held == NTRIP_NO_SOCKET) return held;
    // The descriptor is gone even when close reports an error, so it is never closed again.
    const int32_t code = sk_uninit(held, err);
    if (close_code != nullptr) *close_code = code;
    client->sk = NTRIP_NO_SOCKET;
    return held;
}

int32_t caster_send(int32_t sk, const char *data, int32_t length, int32_t *sent) {
    *sent = 0;
    while (*sent < length) {
        int32_t n = 0;
        const int32_t r = zr_sk_send(sk, data + *sent, length - *sent, 0, &n);
        if (r != ZR_SK_OK) return r;
        // A stream socket takes at least one byte of a send that succeeds; a count outside
        // what was asked could only be a broken platform, and would loop or overrun.
        if (n <= 0 || n > length - *sent) return ZR_SK_BSD_EAGAIN;
        *sent += n;
    }
    return ZR_SK_OK;
}

}  // namespace zr
