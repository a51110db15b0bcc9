// The client's caster socket has one owner, the context: every close goes through here, so
// that the handle is closed once and the context never names a closed descriptor. Every send
// to the caster goes through here too, so that no request or sentence goes out in part.
#pragma once

#include <cstdint>

#include "platform/reason.h"
#include "zr_gnss_ntrip.h"

namespace zr {

// Closes client->sk when it holds a socket (a failed close writes the socket layer's text
// into err) and marks it NTRIP_NO_SOCKET. Answers the handle it held, NTRIP_NO_SOCKET when
// there was none. A client in NTRIP_STATE_CONNECTED goes back to NTRIP_STATE_INIT (its
// connection is gone), unless it was closed meanwhile. When close_code is given it receives the close's own answer (1, or the
// platform error number); it is left alone when there was no socket.
int32_t caster_socket_close(ntrip_client *client, reason err, int32_t *close_code = nullptr);

// Sends all length bytes of data on client->sk: a send the socket takes only in part is
// followed by the rest. The whole send is bounded by the socket's send time-out, and the
// stop wake of the library's client ends it at once (ZR_SK_ERR_STOPPED); a client marked
// closed sends nothing (ZR_SK_ERR_STOPPED, *sent 0). ZR_SK_OK with
// *sent = length, or the failure's code with *sent the bytes that went out before it
// (see sk_send_wait).
int32_t caster_send(const ntrip_client *client, const char *data, int32_t length, int32_t *sent);

}  // namespace zr
