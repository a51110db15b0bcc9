// The stream's first bytes: a caster may write its first frames in the same segment as its
// answer, so the login's one receive can take them with the answer. The login keeps them
// here for its context, and the context's next stream receive hands them out before it
// reads the socket: the stream receive is the only way stream bytes reach anyone, and a
// receiver learns there that a new login's stream begins.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zr_gnss_ntrip.h"

namespace zr {

// The most a login keeps: its answer buffer.
inline constexpr size_t stream_start_capacity = 512;

// Keeps count bytes (at most stream_start_capacity; count may be 0) as the first stream bytes
// of client's login on client->sk, in place of any kept before for client.
void stream_start_keep(const ntrip_client *client, const uint8_t *bytes, size_t count);

// Forgets what is kept for client: its socket is closed.
void stream_start_drop(const ntrip_client *client);

// Hands out what client's login on its current socket kept: as many bytes as fit in size
// (the rest at the next call), true with *received set when some were handed out. Sets
// *new_login (leaves it alone otherwise) at the first call after that login, whether or not
// the login kept bytes. What was kept for a socket the context no longer holds is dropped.
bool stream_start_take(const ntrip_client *client, char *buf, int32_t size, int32_t *received,
                       bool *new_login);

// The stream receive (zr_gnss_ntrip_recv; defined beside it): while streaming, the kept
// bytes first, then the socket's. *new_login (may be null) is true for the first receive
// after a login: whatever a receiver gathered from the stream before belongs to the lost
// connection. not_before_ns (monotonic_ns; 0: none): no bytes are taken sooner, kept or
// from the socket; bytes that are there earlier wait for that time (a stop ends the wait).
int32_t stream_receive(ntrip_client *client, char *buf, int32_t size, int32_t *received,
                       bool *new_login, int64_t not_before_ns = 0);

}  // namespace zr
