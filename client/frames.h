// The decoder of encrypted correction frames ("N", "K", 16-bit length, AES-128-CBC payload).
// Used by the worker thread only.
#pragma once

#include <cstdint>

namespace zr {

// Gathers the frames in data (count bytes, across calls), decrypts every complete one and
// hands it to the application's callback.
void process_enc_rtcm(const uint8_t *data, int32_t count);

// Drops any partly gathered frame: called when the client starts and after every login.
void frames_reset();

}  // namespace zr
