#include "link/caster_socket.h"

#include "platform/socket.h"

namespace zr {

int32_t caster_socket_close(ntrip_client *client, reason err) {
    const int32_t held = client->sk;
    if (held == NTRIP_NO_SOCKET) return held;
    // The descriptor is gone even when close reports an error, so it is never closed again.
    sk_uninit(held, err);
    client->sk = NTRIP_NO_SOCKET;
    return held;
}

}  // namespace zr
