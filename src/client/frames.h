// The decoder of encrypted correction frames ("N", "K", 16-bit length, AES-128-CBC payload).
// A decoder is a value: the client's stream has one, process-wide, used by the worker thread
// only; a test or a tool may own others.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/cipher_key.h"

namespace zr {

inline constexpr uint32_t frame_buf_size = 20480;

// Where a decoder hands every decrypted frame: count bytes, valid only during the call, and
// the target the decoder was started with.
using frame_sink = void (*)(void *target, const uint8_t *bytes, uint32_t count);

// All zero (as in static storage, or value-initialised) it is idle, with a zero key and no
// sink: frames are still decrypted and logged, for nobody.
struct frame_decoder {
    // The frame being gathered, header included: frame_fill bytes of frame_buf.
    uint8_t frame_buf[frame_buf_size];
    uint32_t frame_fill;
    // The payload length read from the header of the frame being gathered; 0 while none is.
    uint32_t rtcm_len;
    // The decrypted payload of the last frame. Every frame must find the whole buffer zero
    // before it is decrypted into it: past rtcm_out_dirty it holds only zero bytes, so only
    // what the previous frame wrote is cleared again.
    uint8_t rtcm_out[frame_buf_size];
    uint32_t rtcm_out_dirty;
    // The AES-128 key and, unchanged, the CBC initialisation vector of every frame.
    uint8_t key[cipher_key_size];
    frame_sink sink;
    void *target;

    // A fresh run: takes its own copy of key and the sink, and drops any frame held.
    void start(const uint8_t (&new_key)[cipher_key_size], frame_sink new_sink, void *new_target);
    // Gathers the frames in data (count bytes, across calls), decrypts every complete one and
    // hands it to the sink. A count of 0 or less is logged and changes nothing.
    void feed(const uint8_t *data, int32_t count);
    // Drops any partly gathered frame.
    void reset();
};

// The client's decoder: the one the worker feeds.

// The worker's start: the client's decoder takes its copy of the cipher key, which the start
// holds unchanged until the worker is joined, and hands its frames to the application's
// callback (read at every frame) from then on. It starts with no frame held.
void frames_worker_start();

// Feeds the client's decoder.
void process_enc_rtcm(const uint8_t *data, int32_t count);

// Drops any partly gathered frame of the client's decoder: called when the client starts and
// when the worker's receive brings the first bytes of a new login's stream.
void frames_reset();

}  // namespace zr
