#include "link/caster_socket.h"

#include "link/context.h"
#include "link/link_record.h"
#include "link/stream_start.h"
#include "platform/socket.h"
#include "zr_socket.h"

namespace zr {

int32_t caster_socket_close(ntrip_client *client, reason err, int32_t *close_code) {
    const int32_t held = client->sk;
    if (held == NTRIP_NO_SOCKET) return held;
    // The descriptor is gone even when close reports an error, so it is never closed again.
    const int32_t code = sk_uninit(held, err);
    if (close_code != nullptr) *close_code = code;
    client->sk = NTRIP_NO_SOCKET;
    stream_start_drop(client);
    // Connected means the TCP connection is open: once its socket is closed (after a refused
    // login, say) the client is back to logging in.
    if (state_get(client) == NTRIP_STATE_CONNECTED)
        state_worker_advance(client, state_moves::dropped);
    return held;
}

int32_t caster_send(const ntrip_client *client, const char *data, int32_t length, int32_t *sent) {
    // A client marked closed sends nothing more: the stop, or a withdrawal of consent made
    // from a callback of the step that is about to send, comes before the bytes.
    if (state_get(client) >= NTRIP_STATE_CLOSED) {
        *sent = 0;
        return ZR_SK_ERR_STOPPED;
    }
    return sk_send_wait(client->sk, data, length, sent, link_wake_fd(client));
}

}  // namespace zr
