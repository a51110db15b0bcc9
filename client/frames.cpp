// The decoder of encrypted correction frames: "N" (0x4E), "K" (0x4B), a 16-bit payload
// length (most significant byte first), then the AES-128-CBC ciphertext of that many bytes,
// without padding. Frames arrive split over receives or several to a receive; the state
// below carries a frame from one call to the next.
#include "client/frames.h"

#include <cstddef>
#include <cstring>

#include "client/client.h"
#include "client/log_sites.h"
#include "crypto/aes_core.h"
#include "crypto/cipher_key.h"
#include "link/events.h"
#include "zr_cipher.h"

namespace zr {

namespace {

constexpr uint32_t buf_size = 20480;
constexpr uint32_t header_size = 4;
constexpr uint8_t first_marker = 0x4E;
constexpr uint8_t second_marker = 0x4B;

// Touched by the worker thread only; zero at load and kept from one chunk to the next.
uint8_t frame_buf[buf_size];
uint32_t frame_fill = 0;  // bytes held in frame_buf, 0 to buf_size
uint32_t rtcm_len = 0;    // payload length of the frame being gathered; 0 while none is read
uint8_t rtcm_out[buf_size];
// rtcm_out holds only zero bytes from here on. Every frame must find the whole buffer zero
// before it is decrypted into it; clearing only what the previous frame wrote gives the
// same bytes at a cost that follows the frame, not the buffer.
uint32_t rtcm_out_dirty = 0;
// The key the frames are decrypted with, and its generation (0: none taken yet). A worker's
// key stays the same for its whole life, so this is copied once per worker, not per frame.
uint8_t frame_key[cipher_key_size];
uint32_t frame_key_generation = 0;

// The payload of the frame in frame_buf (rtcm_len bytes) is at payload: in frame_buf behind
// the header, or still in the chunk when the whole payload came in one.
void deliver_frame(const uint8_t *payload) {
    // rtcm_len is 1 to 20476 here, so the blocks that cover it stay inside rtcm_out, and
    // the missing ciphertext bytes of a partial last block are read as zeros.
    const auto cover = static_cast<uint32_t>(aes_blocks_covering(rtcm_len) * aes_block_size);
    const uint32_t clear_to = cover > rtcm_out_dirty ? cover : rtcm_out_dirty;
    std::memset(rtcm_out + rtcm_len, 0, clear_to - rtcm_len);

    if (cipher_key_generation() != frame_key_generation)
        frame_key_generation = cipher_key_copy(frame_key);
    const int32_t length =
        AES_CBC_Decrypt_NoPadding(payload, rtcm_len, rtcm_out, frame_key, frame_key);
    rtcm_out_dirty = cover;
    log_emit(&client_log::frame_done, static_cast<int>(length));

    zr_ntrip_callback cb = rtcm_callback().load(std::memory_order_acquire);
    if (cb != nullptr) cb(reinterpret_cast<const char *>(rtcm_out), static_cast<uint32_t>(length));
    event_correction_delivered();
    rtcm_len = 0;
    frame_fill = 0;
}

// One byte through the rules of the header: markers, length, restarts.
void take_byte(uint8_t b) {
    // While a header is gathered, the two length positions hold length bytes whatever
    // their value: a 0x4E there is part of the length (78, 334, 19968, ...), not a restart.
    if (rtcm_len == 0 && b == first_marker && frame_fill != 2 && frame_fill != 3) {
        frame_fill = 0;
    } else if (frame_fill >= buf_size) {
        // A length above 20476 never completes: the buffer starts over with the length
        // still pending, and the next header read replaces it.
        frame_fill = 0;
    }
    frame_buf[frame_fill++] = b;

    if (frame_fill == 2 && frame_buf[1] != second_marker) {
        frame_fill = 0;
        return;
    }
    if (frame_fill == header_size) {
        rtcm_len = getbitu(frame_buf, 16, 16);
        log_emit(&client_log::frame_length, static_cast<int>(rtcm_len));
        if (rtcm_len == 0) {
            log_emit(&client_log::frame_zero_length);
            frame_fill = 0;
            rtcm_len = 0;
            return;
        }
    }
    if (rtcm_len != 0 && frame_fill == rtcm_len + header_size) deliver_frame(frame_buf + header_size);
}

}  // namespace

void process_enc_rtcm(const uint8_t *data, int32_t count) {
    log_emit(&client_log::frame_input, static_cast<int>(count));
    if (count <= 0) return;

    const uint8_t *p = data;
    const uint8_t *const end = data + count;
    while (p < end) {
        if (rtcm_len != 0 && frame_fill >= header_size && frame_fill < buf_size) {
            // Payload bytes are stored without any test, so they go in bulk up to the end
            // of the payload or of the buffer, whichever comes first; from the buffer's end
            // on, the byte rules take over again.
            const uint32_t payload_end = rtcm_len + header_size;
            const auto left = static_cast<size_t>(end - p);
            if (frame_fill == header_size && payload_end <= buf_size && left >= rtcm_len) {
                // The whole payload is in this chunk: it is decrypted from there, without
                // a copy into frame_buf first.
                p += rtcm_len;
                deliver_frame(p - rtcm_len);
                continue;
            }
            const uint32_t stop = payload_end < buf_size ? payload_end : buf_size;
            size_t n = left;
            if (n > stop - frame_fill) n = stop - frame_fill;
            std::memcpy(frame_buf + frame_fill, p, n);
            p += n;
            frame_fill += static_cast<uint32_t>(n);
            if (frame_fill == payload_end) deliver_frame(frame_buf + header_size);
            continue;
        }
        take_byte(*p++);
    }
}

void frames_reset() {
    frame_fill = 0;
    rtcm_len = 0;
}

void frames_begin_stream(const uint8_t *stream_start, size_t count) {
    frames_reset();
    // The answer buffer of a login is 512 bytes, so the count always fits.
    if (count > 0) process_enc_rtcm(stream_start, static_cast<int32_t>(count));
}

frames_view frames_inspect() { return frames_view{frame_buf, frame_fill, rtcm_len}; }

}  // namespace zr
