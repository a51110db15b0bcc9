// AES-128 with the AES-NI instructions of x86-64 and 32-bit x86, for processors whose cpuid
// says so (aes_paths.cpp). Every function here is compiled for AES-NI and SSE2 by its own
// attribute, the rest of the library for the target's baseline, so nothing of this file runs
// unless the probe found the instructions.
//
// The round keys stay as FIPS-197 has them (the x86 encryption schedule is the same 176
// bytes); the decryption keys of the equivalent inverse cipher are made from them in
// registers at each decrypting call. The instructions take the same time whatever the key
// and the data: no table is read, no branch depends on either.
#include "crypto/aes_paths.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#define ZR_X86NI __attribute__((target("aes,sse2")))

namespace zr {

namespace {

// Blocks in flight in CBC decryption: aesdec takes a few cycles to finish but can start
// anew every cycle or two, so independent blocks fill that gap. x86-64 has sixteen vector
// registers for eight blocks and a key; 32-bit x86 has eight, enough for four.
#if defined(__x86_64__)
constexpr size_t decrypt_lanes = 8;
#else
constexpr size_t decrypt_lanes = 4;
#endif

ZR_X86NI inline __m128i load_block(const uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

ZR_X86NI inline void store_block(uint8_t *p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}

struct key_schedule {
    __m128i round[11];
};

ZR_X86NI inline void load_keys(const uint8_t *round_keys, key_schedule &k) {
    for (int r = 0; r < 11; ++r) k.round[r] = load_block(round_keys + 16 * r);
}

// The equivalent inverse cipher's keys, in the order decryption uses them: round key 10,
// InvMixColumns of round keys 9 down to 1, round key 0.
ZR_X86NI inline void load_decrypt_keys(const uint8_t *round_keys, key_schedule &k) {
    k.round[0] = load_block(round_keys + 160);
    for (int r = 1; r < 10; ++r)
        k.round[r] = _mm_aesimc_si128(load_block(round_keys + 160 - 16 * r));
    k.round[10] = load_block(round_keys);
}

ZR_X86NI inline __m128i encrypt(const key_schedule &k, __m128i x) {
    x = _mm_xor_si128(x, k.round[0]);
    for (int r = 1; r < 10; ++r) x = _mm_aesenc_si128(x, k.round[r]);
    return _mm_aesenclast_si128(x, k.round[10]);
}

ZR_X86NI inline __m128i decrypt(const key_schedule &dk, __m128i x) {
    x = _mm_xor_si128(x, dk.round[0]);
    for (int r = 1; r < 10; ++r) x = _mm_aesdec_si128(x, dk.round[r]);
    return _mm_aesdeclast_si128(x, dk.round[10]);
}

// One step of FIPS-197 KeyExpansion: aeskeygenassist gives SubWord(RotWord(w3)) ^ rcon in
// its top word, broadcast to all four; w0..w3 of the previous round key are folded in by
// three shifted XORs (w0, w0^w1, w0^w1^w2, w0^w1^w2^w3).
template <int rcon>
ZR_X86NI inline __m128i expand_step(__m128i key) {
    __m128i t = _mm_shuffle_epi32(_mm_aeskeygenassist_si128(key, rcon), 0xff);
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    return _mm_xor_si128(key, t);
}

ZR_X86NI void key_expand(uint8_t *round_keys, const uint8_t *key) {
    __m128i k = load_block(key);
    store_block(round_keys, k);
    k = expand_step<0x01>(k);
    store_block(round_keys + 16, k);
    k = expand_step<0x02>(k);
    store_block(round_keys + 32, k);
    k = expand_step<0x04>(k);
    store_block(round_keys + 48, k);
    k = expand_step<0x08>(k);
    store_block(round_keys + 64, k);
    k = expand_step<0x10>(k);
    store_block(round_keys + 80, k);
    k = expand_step<0x20>(k);
    store_block(round_keys + 96, k);
    k = expand_step<0x40>(k);
    store_block(round_keys + 112, k);
    k = expand_step<0x80>(k);
    store_block(round_keys + 128, k);
    k = expand_step<0x1b>(k);
    store_block(round_keys + 144, k);
    k = expand_step<0x36>(k);
    store_block(round_keys + 160, k);
}

ZR_X86NI void block_encrypt(const uint8_t *round_keys, const uint8_t *in, uint8_t *out) {
    key_schedule k;
    load_keys(round_keys, k);
    store_block(out, encrypt(k, load_block(in)));
}

ZR_X86NI void block_decrypt(const uint8_t *round_keys, const uint8_t *in, uint8_t *out) {
    key_schedule dk;
    load_decrypt_keys(round_keys, dk);
    store_block(out, decrypt(dk, load_block(in)));
}

// Each block waits for the one before it: CBC encryption is one chain.
ZR_X86NI void cbc_encrypt_blocks(const uint8_t *round_keys, uint8_t *chain, const uint8_t *in,
                                 uint8_t *out, size_t blocks) {
    if (blocks == 0) return;
    key_schedule k;
    load_keys(round_keys, k);
    __m128i c = load_block(chain);
    for (size_t i = 0; i < blocks; ++i, in += 16, out += 16) {
        c = encrypt(k, _mm_xor_si128(load_block(in), c));
        store_block(out, c);
    }
    store_block(chain, c);
}

ZR_X86NI void cbc_decrypt_blocks(const uint8_t *round_keys, uint8_t *chain, const uint8_t *in,
                                 uint8_t *out, size_t blocks) {
    if (blocks == 0) return;
    key_schedule dk;
    load_decrypt_keys(round_keys, dk);
    __m128i prev = load_block(chain);
    // Every group's ciphertext is read before any of its plaintext is written: out may be in.
    for (; blocks >= decrypt_lanes; blocks -= decrypt_lanes) {
        __m128i c[decrypt_lanes], x[decrypt_lanes];
#pragma GCC unroll 8
        for (size_t j = 0; j < decrypt_lanes; ++j) {
            c[j] = load_block(in + 16 * j);
            x[j] = _mm_xor_si128(c[j], dk.round[0]);
        }
        for (int r = 1; r < 10; ++r) {
#pragma GCC unroll 8
            for (size_t j = 0; j < decrypt_lanes; ++j) x[j] = _mm_aesdec_si128(x[j], dk.round[r]);
        }
#pragma GCC unroll 8
        for (size_t j = 0; j < decrypt_lanes; ++j) {
            x[j] = _mm_aesdeclast_si128(x[j], dk.round[10]);
            store_block(out + 16 * j, _mm_xor_si128(x[j], j == 0 ? prev : c[j - 1]));
        }
        prev = c[decrypt_lanes - 1];
        in += 16 * decrypt_lanes;
        out += 16 * decrypt_lanes;
    }
    for (; blocks > 0; --blocks, in += 16, out += 16) {
        __m128i c = load_block(in);
        store_block(out, _mm_xor_si128(decrypt(dk, c), prev));
        prev = c;
    }
    store_block(chain, prev);
}

}  // namespace

const aes_impl aes_x86ni_impl = {aes_path::x86ni, key_expand,         block_encrypt,
                                 block_decrypt,   cbc_encrypt_blocks, cbc_decrypt_blocks};

}  // namespace zr

#endif
