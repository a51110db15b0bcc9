// The client's caster socket has one owner, the context: every close goes through here, so
// that the handle is closed once and the context never names a closed descriptor.
#pragma once

#include <cstdint>

#include "platform/reason.h"
#include "zr_ntrip.h"

namespace zr {

// Closes client->sk when it holds a socket (a failed close writes the socket layer's text
// into err) and marks it NTRIP_NO_SOCKET. Answers the handle it held, NTRIP_NO_SOCKET when
// there was none.
int32_t caster_socket_close(ntrip_client *client, reason err);

}  // namespace zr
