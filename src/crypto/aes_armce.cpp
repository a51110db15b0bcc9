// AES-128 with the ARMv8 cryptography extensions (AESE, AESD, AESMC, AESIMC), on arm64 and on
// 32-bit ARM, for processors whose kernel reports them (aes_paths.cpp). This file alone is
// compiled for them (src/crypto/CMakeLists.txt), the rest of the library for the target's
// baseline, so nothing of it runs unless the probe found the instructions. It includes only
// declarations and the intrinsics' header, whose functions are never emitted on their own:
// no inline function compiled here can stand in for another file's.
//
// The round keys stay as FIPS-197 has them; the decryption keys of the equivalent inverse
// cipher are made from them in registers at each decrypting call, and the key expansion's
// SubWord is an AESE of the word copied to all four columns (ShiftRows then moves nothing).
// The instructions take the same time whatever the key and the data: no table is read with
// them, no branch depends on either.
#include "crypto/aes_paths.h"

#if defined(__aarch64__) || defined(__arm__)

#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the words of the key expansion are read as little-endian lanes"
#endif

#include <arm_neon.h>

namespace zr {

namespace {

// Blocks in flight in CBC decryption (AESD and AESIMC pair up; independent blocks hide their
// latency). Four fit the sixteen quad registers of 32-bit ARM beside the keys.
constexpr size_t decrypt_lanes = 4;

inline uint8x16_t load_block(const uint8_t *p) { return vld1q_u8(p); }
inline void store_block(uint8_t *p, uint8x16_t v) { vst1q_u8(p, v); }

struct key_schedule {
    uint8x16_t round[11];
};

inline void load_keys(const uint8_t *round_keys, key_schedule &k) {
    for (int r = 0; r < 11; ++r) k.round[r] = load_block(round_keys + 16 * r);
}

// Round key 10, InvMixColumns of round keys 9 down to 1, round key 0.
inline void load_decrypt_keys(const uint8_t *round_keys, key_schedule &k) {
    k.round[0] = load_block(round_keys + 160);
    for (int r = 1; r < 10; ++r) k.round[r] = vaesimcq_u8(load_block(round_keys + 160 - 16 * r));
    k.round[10] = load_block(round_keys);
}

// AESE is AddRoundKey, SubBytes and ShiftRows; AESMC is MixColumns.
inline uint8x16_t encrypt(const key_schedule &k, uint8x16_t x) {
    for (int r = 0; r < 9; ++r) x = vaesmcq_u8(vaeseq_u8(x, k.round[r]));
    return veorq_u8(vaeseq_u8(x, k.round[9]), k.round[10]);
}

// AESD is AddRoundKey, InvShiftRows and InvSubBytes; AESIMC is InvMixColumns.
inline uint8x16_t decrypt(const key_schedule &dk, uint8x16_t x) {
    for (int r = 0; r < 9; ++r) x = vaesimcq_u8(vaesdq_u8(x, dk.round[r]));
    return veorq_u8(vaesdq_u8(x, dk.round[9]), dk.round[10]);
}

inline uint32_t sub_word(uint32_t w) {
    uint8x16_t v = vaeseq_u8(vreinterpretq_u8_u32(vdupq_n_u32(w)), vdupq_n_u8(0));
    return vgetq_lane_u32(vreinterpretq_u32_u8(v), 0);
}

constexpr uint8_t rcon[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};

// FIPS-197 KeyExpansion with the words' first byte lowest: RotWord is a rotation right by
// one byte, and Rcon goes into the lowest byte.
void key_expand(uint8_t *round_keys, const uint8_t *key) {
    uint32x4_t k = vreinterpretq_u32_u8(load_block(key));
    store_block(round_keys, vreinterpretq_u8_u32(k));
    uint32_t w0 = vgetq_lane_u32(k, 0), w1 = vgetq_lane_u32(k, 1), w2 = vgetq_lane_u32(k, 2),
             w3 = vgetq_lane_u32(k, 3);
    for (int r = 1; r <= 10; ++r) {
        uint32_t t = sub_word(w3);
        w0 ^= ((t >> 8) | (t << 24)) ^ rcon[r - 1];
        w1 ^= w0;
        w2 ^= w1;
        w3 ^= w2;
        const uint32_t words[4] = {w0, w1, w2, w3};
        store_block(round_keys + 16 * r, vreinterpretq_u8_u32(vld1q_u32(words)));
    }
}

void block_encrypt(const uint8_t *round_keys, const uint8_t *in, uint8_t *out) {
    key_schedule k;
    load_keys(round_keys, k);
    store_block(out, encrypt(k, load_block(in)));
}

void block_decrypt(const uint8_t *round_keys, const uint8_t *in, uint8_t *out) {
    key_schedule dk;
    load_decrypt_keys(round_keys, dk);
    store_block(out, decrypt(dk, load_block(in)));
}

void cbc_encrypt_blocks(const uint8_t *round_keys, uint8_t *chain, const uint8_t *in, uint8_t *out,
                        size_t blocks) {
    if (blocks == 0) return;
    key_schedule k;
    load_keys(round_keys, k);
    uint8x16_t c = load_block(chain);
    for (size_t i = 0; i < blocks; ++i, in += 16, out += 16) {
        c = encrypt(k, veorq_u8(load_block(in), c));
        store_block(out, c);
    }
    store_block(chain, c);
}

void cbc_decrypt_blocks(const uint8_t *round_keys, uint8_t *chain, const uint8_t *in, uint8_t *out,
                        size_t blocks) {
    if (blocks == 0) return;
    key_schedule dk;
    load_decrypt_keys(round_keys, dk);
    uint8x16_t prev = load_block(chain);
    // Every group's ciphertext is read before any of its plaintext is written: out may be in.
    for (; blocks >= decrypt_lanes; blocks -= decrypt_lanes) {
        uint8x16_t c[decrypt_lanes], x[decrypt_lanes];
#pragma GCC unroll 4
        for (size_t j = 0; j < decrypt_lanes; ++j) x[j] = c[j] = load_block(in + 16 * j);
        for (int r = 0; r < 9; ++r) {
#pragma GCC unroll 4
            for (size_t j = 0; j < decrypt_lanes; ++j) {
                x[j] = vaesimcq_u8(vaesdq_u8(x[j], dk.round[r]));
            }
        }
#pragma GCC unroll 4
        for (size_t j = 0; j < decrypt_lanes; ++j) {
            x[j] = veorq_u8(vaesdq_u8(x[j], dk.round[9]), dk.round[10]);
            store_block(out + 16 * j, veorq_u8(x[j], j == 0 ? prev : c[j - 1]));
        }
        prev = c[decrypt_lanes - 1];
        in += 16 * decrypt_lanes;
        out += 16 * decrypt_lanes;
    }
    for (; blocks > 0; --blocks, in += 16, out += 16) {
        uint8x16_t c = load_block(in);
        store_block(out, veorq_u8(decrypt(dk, c), prev));
        prev = c;
    }
    store_block(chain, prev);
}

}  // namespace

const aes_impl aes_armce_impl = {aes_path::armce, key_expand,         block_encrypt,
                                 block_decrypt,   cbc_encrypt_blocks, cbc_decrypt_blocks};

}  // namespace zr

#endif
