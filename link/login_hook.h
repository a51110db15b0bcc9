// What runs after a successful login of the library's own client. The client installs the
// frame decoder here: the decoder drops a frame cut short by a lost connection, so that it is
// never completed with the bytes of the next one, and takes the first stream bytes, which
// may arrive in the same receive as the caster's acceptance. A login on a context of the
// application's own never runs the hook: the decoder belongs to the library's client and its
// worker thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zr_gnss_ntrip.h"

namespace zr {

// stream_start: the bytes received after the acceptance line (count may be 0).
using login_hook = void (*)(const uint8_t *stream_start, size_t count);

// Installs the hook for the logins of owner (null hook or owner removes it). Called by the
// thread that starts the client, before the worker exists.
void login_hook_set(const ntrip_client *owner, login_hook hook);

// Runs the installed hook when client is its owner; called by the login.
void login_hook_run(const ntrip_client *client, const uint8_t *stream_start, size_t count);

}  // namespace zr
