// The correction frame as the caster service writes it, and what the decoder must deliver
// for it, computed with OpenSSL: the one statement of the frame rule for the tests, the
// loopback caster and the fuzz target.
//
// A frame is "N" (0x4E), "K" (0x4B), the payload length in 16 bits (most significant byte
// first) and the payload's AES-128-CBC ciphertext (key = IV = the cipher key, a fresh chain
// per frame), without padding. A payload whose length is not a multiple of 16 cannot come
// through whole: the service encrypts it zero-filled to whole blocks and sends only the
// first `length` bytes; the decoder zero-fills the missing ciphertext bytes of the last
// block before it decrypts, and delivers `length` bytes.
#pragma once

#include <cstdint>

#include "openssl_cipher.h"

namespace zr_test {

constexpr uint32_t frame_header_size = 4;
// The decoder gathers a frame in 20480 bytes: the longest payload that completes.
constexpr uint32_t frame_max_payload = 20480 - frame_header_size;

inline bytes zero_filled_to_blocks(bytes b) {
    b.resize((b.size() + 15) / 16 * 16, 0);
    return b;
}

// The four header bytes for a payload length (any 16-bit value).
inline bytes frame_header(uint32_t length) {
    return {0x4E, 0x4B, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
}

// What the decoder must deliver for a payload of ciphertext.
inline bytes frame_delivery(const key16 &key, const bytes &cipher) {
    bytes plain = openssl_cbc(key, zero_filled_to_blocks(cipher), false);
    plain.resize(cipher.size());
    return plain;
}

struct sealed {
    bytes frame;  // header and ciphertext as the caster sends them
    bytes plain;  // what the decoder must deliver for it
};

// The frame carrying text. For a length that is a multiple of 16 the delivery is text
// itself; for any other the last block cannot carry text's bytes, and the delivery ends
// with what the decryption of the cut block gives (frame_delivery).
inline sealed seal(const key16 &key, const bytes &text) {
    bytes cipher = openssl_cbc(key, zero_filled_to_blocks(text), true);
    cipher.resize(text.size());
    sealed s;
    s.frame = frame_header(static_cast<uint32_t>(text.size()));
    s.frame.insert(s.frame.end(), cipher.begin(), cipher.end());
    s.plain = text.size() % 16 == 0 ? text : frame_delivery(key, cipher);
    return s;
}

}  // namespace zr_test
