// The decoder of encrypted correction frames ("N", "K", 16-bit length, AES-128-CBC payload).
// Used by the worker thread only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zr {

// Gathers the frames in data (count bytes, across calls), decrypts every complete one and
// hands it to the application's callback.
void process_enc_rtcm(const uint8_t *data, int32_t count);

// Drops any partly gathered frame: called when the client starts and when the worker's
// receive brings the first bytes of a new login's stream.
void frames_reset();

// The decoder's state between calls, for tests and checks: the bytes held (frame_fill of
// them in frame_buf) and the payload length pending (0 while no header has been read).
struct frames_view {
    const uint8_t *frame_buf;
    uint32_t frame_fill;
    uint32_t rtcm_len;
};
frames_view frames_inspect();

}  // namespace zr
