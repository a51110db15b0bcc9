// The decoder of encrypted correction frames: "N" (0x4E), "K" (0x4B), a 16-bit payload
// length (most significant byte first), then the AES-128-CBC ciphertext of that many bytes,
// without padding. Frames arrive split over receives or several to a receive; the decoder's
// state carries a frame from one call to the next.
#include "client/frames.h"

#include <cstddef>
#include <cstring>

#include "client/client.h"
#include "client/log_sites.h"
#include "client/statistics.h"
#include "crypto/aes_core.h"
#include "link/events.h"
#include "zr_cipher.h"

namespace zr {

namespace {

constexpr uint32_t header_size = 4;
constexpr uint8_t first_marker = 0x4E;
constexpr uint8_t second_marker = 0x4B;

// The payload of the frame in d.frame_buf (d.rtcm_len bytes) is at payload: in frame_buf
// behind the header, or still in the chunk when the whole payload came in one.
void deliver_frame(frame_decoder &d, const uint8_t *payload) {
    // rtcm_len is 1 to 20476 here, so the blocks that cover it stay inside rtcm_out, and
    // the missing ciphertext bytes of a partial last block are read as zeros.
    const auto cover = static_cast<uint32_t>(aes_blocks_covering(d.rtcm_len) * aes_block_size);
    const uint32_t clear_to = cover > d.rtcm_out_dirty ? cover : d.rtcm_out_dirty;
    std::memset(d.rtcm_out + d.rtcm_len, 0, clear_to - d.rtcm_len);

    const int32_t length = AES_CBC_Decrypt_NoPadding(payload, d.rtcm_len, d.rtcm_out, d.key, d.key);
    d.rtcm_out_dirty = cover;
    log_emit(&client_log::frame_done, static_cast<int>(length));

    if (d.sink != nullptr) d.sink(d.target, d.rtcm_out, static_cast<uint32_t>(length));
    d.rtcm_len = 0;
    d.frame_fill = 0;
}

// One byte through the rules of the header: markers, length, restarts.
void take_byte(frame_decoder &d, uint8_t b) {
    // While a header is gathered, the two length positions hold length bytes whatever
    // their value: a 0x4E there is part of the length (78, 334, 19968, ...), not a restart.
    if (d.rtcm_len == 0 && b == first_marker && d.frame_fill != 2 && d.frame_fill != 3) {
        d.frame_fill = 0;
    } else if (d.frame_fill >= frame_buf_size) {
        // A length above 20476 never completes: the buffer starts over with the length
        // still pending, and the next header read replaces it.
        d.frame_fill = 0;
    }
    d.frame_buf[d.frame_fill++] = b;

    if (d.frame_fill == 2 && d.frame_buf[1] != second_marker) {
        d.frame_fill = 0;
        return;
    }
    if (d.frame_fill == header_size) {
        d.rtcm_len = getbitu(d.frame_buf, 16, 16);
        log_emit(&client_log::frame_length, static_cast<int>(d.rtcm_len));
        if (d.rtcm_len == 0) {
            log_emit(&client_log::frame_zero_length);
            d.frame_fill = 0;
            d.rtcm_len = 0;
            return;
        }
    }
    if (d.rtcm_len != 0 && d.frame_fill == d.rtcm_len + header_size)
        deliver_frame(d, d.frame_buf + header_size);
}

// The client's decoder, zero at load. Touched by the worker thread only.
frame_decoder stream_decoder;

// The client's sink: the application's callback, when one is set, then the first-correction
// event.
void to_application(void *, const uint8_t *bytes, uint32_t count) {
    {
        const delivery_scope counted;
        zr_ntrip_callback cb = rtcm_callback().load(std::memory_order_acquire);
        statistics_frame(bytes, count, cb != nullptr);
        if (cb != nullptr) cb(reinterpret_cast<const char *>(bytes), count);
    }
    event_correction_delivered();
}

}  // namespace

void frame_decoder::start(const uint8_t (&new_key)[cipher_key_size], frame_sink new_sink,
                          void *new_target) {
    std::memcpy(key, new_key, sizeof key);
    sink = new_sink;
    target = new_target;
    reset();
}

void frame_decoder::feed(const uint8_t *data, int32_t count) {
    log_emit(&client_log::frame_input, static_cast<int>(count));
    if (count <= 0) return;

    const uint8_t *p = data;
    const uint8_t *const end = data + count;
    while (p < end) {
        if (rtcm_len != 0 && frame_fill >= header_size && frame_fill < frame_buf_size) {
            // Payload bytes are stored without any test, so they go in bulk up to the end
            // of the payload or of the buffer, whichever comes first; from the buffer's end
            // on, the byte rules take over again.
            const uint32_t payload_end = rtcm_len + header_size;
            const auto left = static_cast<size_t>(end - p);
            if (frame_fill == header_size && payload_end <= frame_buf_size && left >= rtcm_len) {
                // The whole payload is in this chunk: it is decrypted from there, without
                // a copy into frame_buf first.
                p += rtcm_len;
                deliver_frame(*this, p - rtcm_len);
                continue;
            }
            const uint32_t stop = payload_end < frame_buf_size ? payload_end : frame_buf_size;
            size_t n = left;
            if (n > stop - frame_fill) n = stop - frame_fill;
            std::memcpy(frame_buf + frame_fill, p, n);
            p += n;
            frame_fill += static_cast<uint32_t>(n);
            if (frame_fill == payload_end) deliver_frame(*this, frame_buf + header_size);
            continue;
        }
        take_byte(*this, *p++);
    }
}

void frame_decoder::reset() {
    frame_fill = 0;
    rtcm_len = 0;
}

void frames_worker_start() {
    uint8_t key[cipher_key_size];
    cipher_key_copy(key);
    stream_decoder.start(key, &to_application, nullptr);
}

void process_enc_rtcm(const uint8_t *data, int32_t count) {
    if (count > 0) statistics_received(static_cast<uint32_t>(count));
    stream_decoder.feed(data, count);
}

void frames_reset() { stream_decoder.reset(); }

}  // namespace zr
