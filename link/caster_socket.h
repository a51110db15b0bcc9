// The client's caster socket has one owner, the context: every close goes through here, so
// that the handle is closed once and the context never names a closed descriptor.
#pragma once

#include <cstdint>

#include "platform/reason.h"
#include "zr_ntrip.h"

namespace zr {

// Closes client->sk when it holds a socket (a failed close writes the socket layer's text
// into err) and marks it NTRIP_NO_SOCKET. Answers the handle it held, NTRIP_NO_SOCKET when
// there was none. When close_code is given it receives the close's own answer (1, or the
// platform error number); it is left alone when there was no socket.
int32_t caster_socket_close(ntrip_client *client, reason err, int32_t *close_code = nullptr);

}  // namespace zr
