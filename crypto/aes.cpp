// AES-128 (FIPS-197): key expansion and the block cipher in both directions.
//
// The state is kept as four 32-bit words, one per column, byte r of a column (state row r)
// in bits 8r..8r+7; a block's bytes load into that order unchanged, since FIPS-197 fills
// the state column by column. Every byte passes through the S-box on its own; only
// MixColumns and its inverse work on a column's four bytes at once, by shift-and-XOR
// multiplication by x applied to all four bytes of the word. No branch and no table index
// depends on anything but the state bytes themselves.
#include "crypto/aes_core.h"

#include <bit>
#include <cstddef>

#include "zr_cipher.h"

static_assert(sizeof(AES_cipher_ctx) == 192, "AES_cipher_ctx is 192 bytes");
static_assert(offsetof(AES_cipher_ctx, round_keys) == 0, "round keys at offset 0");
static_assert(offsetof(AES_cipher_ctx, iv) == 176, "iv at offset 176");
static_assert(alignof(AES_cipher_ctx) == 1, "the caller may place a context anywhere");

namespace zr {

namespace {

struct sbox_pair {
    uint8_t fwd[256];
    uint8_t inv[256];
};

constexpr uint8_t rotl8(uint8_t x, int k) {
    return static_cast<uint8_t>((x << k) | (x >> (8 - k)));
}

// The FIPS-197 S-box, built at compile time so that only the finished tables exist in the
// library: p runs through every non-zero field element as the powers of the generator 3
// while q runs through their inverses (q = 1/p), and the affine map of q gives S(p).
constexpr sbox_pair make_sboxes() {
    sbox_pair t{};
    uint8_t p = 1, q = 1;
    do {
        p = static_cast<uint8_t>(p ^ (p << 1) ^ ((p & 0x80) ? 0x1b : 0));
        q = static_cast<uint8_t>(q ^ (q << 1));
        q = static_cast<uint8_t>(q ^ (q << 2));
        q = static_cast<uint8_t>(q ^ (q << 4));
        if (q & 0x80) q = static_cast<uint8_t>(q ^ 0x09);
        uint8_t s = static_cast<uint8_t>(q ^ rotl8(q, 1) ^ rotl8(q, 2) ^ rotl8(q, 3) ^
                                         rotl8(q, 4) ^ 0x63);
        t.fwd[p] = s;
        t.inv[s] = p;
    } while (p != 1);
    t.fwd[0] = 0x63;
    t.inv[0x63] = 0;
    return t;
}

constexpr sbox_pair sboxes = make_sboxes();
static_assert(sboxes.fwd[0x00] == 0x63 && sboxes.fwd[0x53] == 0xed && sboxes.fwd[0xff] == 0x16);
static_assert(sboxes.inv[0x63] == 0x00 && sboxes.inv[0x16] == 0xff);

constexpr const uint8_t *sbox = sboxes.fwd;
constexpr const uint8_t *inv_sbox = sboxes.inv;
constexpr uint8_t rcon[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};

inline uint32_t load_le(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void store_le(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

inline uint32_t byte_of(uint32_t w, int row) { return (w >> (8 * row)) & 0xffu; }

// Multiplication by x of all four bytes: the carry of each byte selects its 0x1b by
// multiplication, not by a branch.
inline uint32_t xtime4(uint32_t w) {
    return ((w & 0x7f7f7f7fu) << 1) ^ (((w >> 7) & 0x01010101u) * 0x1bu);
}

// out_r = 2 a_r ^ 3 a_{r+1} ^ a_{r+2} ^ a_{r+3}; rotating right by 8 brings a_{r+1} to r.
inline uint32_t mix_column(uint32_t w) {
    uint32_t t = w ^ std::rotr(w, 8);
    return xtime4(t) ^ std::rotr(w, 8) ^ std::rotr(t, 16);
}

// InvMixColumns as MixColumns after adding 4 (a_r ^ a_{r+2}) to every byte: the matrix
// {0e 0b 0d 09} is {02 03 01 01} times {05 00 04 00}.
inline uint32_t inv_mix_column(uint32_t w) {
    uint32_t u = xtime4(xtime4(w ^ std::rotr(w, 16)));
    return mix_column(w ^ u);
}

// SubBytes and ShiftRows for one output column c: row r comes from column c + r.
inline uint32_t sub_shift(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return static_cast<uint32_t>(sbox[byte_of(a, 0)]) |
           static_cast<uint32_t>(sbox[byte_of(b, 1)]) << 8 |
           static_cast<uint32_t>(sbox[byte_of(c, 2)]) << 16 |
           static_cast<uint32_t>(sbox[byte_of(d, 3)]) << 24;
}

// InvShiftRows and InvSubBytes for one output column c: row r comes from column c - r.
inline uint32_t inv_sub_shift(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return static_cast<uint32_t>(inv_sbox[byte_of(a, 0)]) |
           static_cast<uint32_t>(inv_sbox[byte_of(b, 1)]) << 8 |
           static_cast<uint32_t>(inv_sbox[byte_of(c, 2)]) << 16 |
           static_cast<uint32_t>(inv_sbox[byte_of(d, 3)]) << 24;
}

struct state {
    uint32_t s0, s1, s2, s3;
};

inline state encrypt_state(const uint8_t *rk, state x) {
    x.s0 ^= load_le(rk);
    x.s1 ^= load_le(rk + 4);
    x.s2 ^= load_le(rk + 8);
    x.s3 ^= load_le(rk + 12);
    for (int r = 1; r < 10; ++r) {
        const uint8_t *k = rk + 16 * r;
        uint32_t t0 = mix_column(sub_shift(x.s0, x.s1, x.s2, x.s3)) ^ load_le(k);
        uint32_t t1 = mix_column(sub_shift(x.s1, x.s2, x.s3, x.s0)) ^ load_le(k + 4);
        uint32_t t2 = mix_column(sub_shift(x.s2, x.s3, x.s0, x.s1)) ^ load_le(k + 8);
        uint32_t t3 = mix_column(sub_shift(x.s3, x.s0, x.s1, x.s2)) ^ load_le(k + 12);
        x = {t0, t1, t2, t3};
    }
    const uint8_t *k = rk + 160;
    return {sub_shift(x.s0, x.s1, x.s2, x.s3) ^ load_le(k),
            sub_shift(x.s1, x.s2, x.s3, x.s0) ^ load_le(k + 4),
            sub_shift(x.s2, x.s3, x.s0, x.s1) ^ load_le(k + 8),
            sub_shift(x.s3, x.s0, x.s1, x.s2) ^ load_le(k + 12)};
}

inline state decrypt_state(const uint8_t *rk, state x) {
    x.s0 ^= load_le(rk + 160);
    x.s1 ^= load_le(rk + 164);
    x.s2 ^= load_le(rk + 168);
    x.s3 ^= load_le(rk + 172);
    for (int r = 9; r > 0; --r) {
        const uint8_t *k = rk + 16 * r;
        uint32_t t0 = inv_mix_column(inv_sub_shift(x.s0, x.s3, x.s2, x.s1) ^ load_le(k));
        uint32_t t1 = inv_mix_column(inv_sub_shift(x.s1, x.s0, x.s3, x.s2) ^ load_le(k + 4));
        uint32_t t2 = inv_mix_column(inv_sub_shift(x.s2, x.s1, x.s0, x.s3) ^ load_le(k + 8));
        uint32_t t3 = inv_mix_column(inv_sub_shift(x.s3, x.s2, x.s1, x.s0) ^ load_le(k + 12));
        x = {t0, t1, t2, t3};
    }
    return {inv_sub_shift(x.s0, x.s3, x.s2, x.s1) ^ load_le(rk),
            inv_sub_shift(x.s1, x.s0, x.s3, x.s2) ^ load_le(rk + 4),
            inv_sub_shift(x.s2, x.s1, x.s0, x.s3) ^ load_le(rk + 8),
            inv_sub_shift(x.s3, x.s2, x.s1, x.s0) ^ load_le(rk + 12)};
}

inline state load_state(const uint8_t *p) {
    return {load_le(p), load_le(p + 4), load_le(p + 8), load_le(p + 12)};
}

inline void store_state(uint8_t *p, state x) {
    store_le(p, x.s0);
    store_le(p + 4, x.s1);
    store_le(p + 8, x.s2);
    store_le(p + 12, x.s3);
}

}  // namespace

void aes_key_expand(uint8_t round_keys[aes_round_keys_size], const uint8_t key[16]) {
    uint32_t w0 = load_le(key), w1 = load_le(key + 4), w2 = load_le(key + 8),
             w3 = load_le(key + 12);
    store_state(round_keys, {w0, w1, w2, w3});
    for (int r = 1; r <= 10; ++r) {
        // RotWord is a rotation right by one byte in this byte order; Rcon goes into the
        // first byte, the lowest.
        uint32_t t = std::rotr(w3, 8);
        t = static_cast<uint32_t>(sbox[byte_of(t, 0)]) |
            static_cast<uint32_t>(sbox[byte_of(t, 1)]) << 8 |
            static_cast<uint32_t>(sbox[byte_of(t, 2)]) << 16 |
            static_cast<uint32_t>(sbox[byte_of(t, 3)]) << 24;
        w0 ^= t ^ rcon[r - 1];
        w1 ^= w0;
        w2 ^= w1;
        w3 ^= w2;
        store_state(round_keys + 16 * r, {w0, w1, w2, w3});
    }
}

void aes_block_encrypt(const uint8_t *round_keys, const uint8_t *in, uint8_t *out) {
    store_state(out, encrypt_state(round_keys, load_state(in)));
}

void aes_block_decrypt(const uint8_t *round_keys, const uint8_t *in, uint8_t *out) {
    store_state(out, decrypt_state(round_keys, load_state(in)));
}

void aes_cbc_encrypt_blocks(const uint8_t *round_keys, uint8_t chain[16], const uint8_t *in,
                            uint8_t *out, size_t blocks) {
    if (blocks == 0) return;
    state c = load_state(chain);
    for (size_t i = 0; i < blocks; ++i, in += 16, out += 16) {
        state p = load_state(in);
        c = encrypt_state(round_keys, {p.s0 ^ c.s0, p.s1 ^ c.s1, p.s2 ^ c.s2, p.s3 ^ c.s3});
        store_state(out, c);
    }
    store_state(chain, c);
}

void aes_cbc_decrypt_blocks(const uint8_t *round_keys, uint8_t chain[16], const uint8_t *in,
                            uint8_t *out, size_t blocks) {
    if (blocks == 0) return;
    state prev = load_state(chain);
    for (size_t i = 0; i < blocks; ++i, in += 16, out += 16) {
        // Read before writing: out may be in.
        state c = load_state(in);
        state p = decrypt_state(round_keys, c);
        store_state(out, {p.s0 ^ prev.s0, p.s1 ^ prev.s1, p.s2 ^ prev.s2, p.s3 ^ prev.s3});
        prev = c;
    }
    store_state(chain, prev);
}

}  // namespace zr
