// The decoder of encrypted correction frames ("N", "K", 16-bit length, AES-128-CBC payload).
// Used by the worker thread only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zr {

// Gathers the frames in data (count bytes, across calls), decrypts every complete one and
// hands it to the application's callback.
void process_enc_rtcm(const uint8_t *data, int32_t count);

// Drops any partly gathered frame: called when the client starts and, through
// frames_begin_stream, after every login of the library's client.
void frames_reset();

// The login hook of the library's client (link/login_hook.h): a new connection's stream
// begins, so any half frame of the old one is dropped, then the bytes that came with the
// caster's acceptance are decoded as the stream's first bytes (the decoder's
// resynchronisation skips what is left of the acceptance line and any header line after it).
void frames_begin_stream(const uint8_t *stream_start, size_t count);

// The decoder's state between calls, for tests and checks: the bytes held (frame_fill of
// them in frame_buf) and the payload length pending (0 while no header has been read).
struct frames_view {
    const uint8_t *frame_buf;
    uint32_t frame_fill;
    uint32_t rtcm_len;
};
frames_view frames_inspect();

}  // namespace zr
