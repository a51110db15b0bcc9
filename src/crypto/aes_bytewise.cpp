// AES-128 (FIPS-197) computed byte by byte: key expansion and the block cipher in both
// directions. It runs on every processor, and it is the reference the hardware paths are
// tested against.
//
// Encryption keeps the state as four 32-bit words, one per column, byte r of a column
// (state row r) in bits 8r..8r+7; a block's bytes load into that order unchanged, since
// FIPS-197 fills the state column by column. Decryption works on the transposed state (see
// decrypt_state). Every byte passes through the S-box on its own; only MixColumns and its
// inverse work on four bytes of a word at once, by shift-and-XOR multiplication by x
// applied to each byte with a mask. No branch depends on the data, and no table is indexed
// by anything but a state or key byte on its way through the S-box: those lookups are what
// makes this path's timing depend on the key and the data through the cache.
#include "crypto/aes_paths.h"

#include <bit>
#include <cstddef>
#include <cstring>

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
        uint8_t s =
            static_cast<uint8_t>(q ^ rotl8(q, 1) ^ rotl8(q, 2) ^ rotl8(q, 3) ^ rotl8(q, 4) ^ 0x63);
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

// Words hold the first byte lowest. On the little-endian targets that is a plain unaligned
// load or store; compilers turn the byte-wise form into a poor sequence of shifts.
inline uint32_t load_le(const uint8_t *p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    } else {
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    }
}

inline void store_le(uint8_t *p, uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, 4);
    } else {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        p[2] = static_cast<uint8_t>(v >> 16);
        p[3] = static_cast<uint8_t>(v >> 24);
    }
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

// SubBytes and ShiftRows for one output column c: row r comes from column c + r.
inline uint32_t sub_shift(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return static_cast<uint32_t>(sbox[byte_of(a, 0)]) |
           static_cast<uint32_t>(sbox[byte_of(b, 1)]) << 8 |
           static_cast<uint32_t>(sbox[byte_of(c, 2)]) << 16 |
           static_cast<uint32_t>(sbox[byte_of(d, 3)]) << 24;
}

struct state {
    uint32_t s0, s1, s2, s3;
};

[[gnu::always_inline]] inline state encrypt_state(const uint8_t *rk, state x) {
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

// Decryption keeps the state as rows instead (word r holds row r, column c in bits
// 8c..8c+7): InvMixColumns then works on whole rows with no rotation, which nearly halves
// its cost. The round keys are turned into rows once per call.
inline void transpose(state &x) {
    uint32_t t0 = (x.s0 & 0x00ff00ffu) | (x.s1 & 0x00ff00ffu) << 8;
    uint32_t t1 = (x.s0 >> 8 & 0x00ff00ffu) | (x.s1 & 0xff00ff00u);
    uint32_t t2 = (x.s2 & 0x00ff00ffu) | (x.s3 & 0x00ff00ffu) << 8;
    uint32_t t3 = (x.s2 >> 8 & 0x00ff00ffu) | (x.s3 & 0xff00ff00u);
    x.s0 = (t0 & 0xffffu) | t2 << 16;
    x.s1 = (t1 & 0xffffu) | t3 << 16;
    x.s2 = t0 >> 16 | (t2 & 0xffff0000u);
    x.s3 = t1 >> 16 | (t3 & 0xffff0000u);
}

struct row_keys {
    state round[11];
};

void make_row_keys(const uint8_t *rk, row_keys &keys) {
    for (int r = 0; r < 11; ++r) {
        state k = {load_le(rk + 16 * r), load_le(rk + 16 * r + 4), load_le(rk + 16 * r + 8),
                   load_le(rk + 16 * r + 12)};
        transpose(k);
        keys.round[r] = k;
    }
}

inline uint32_t inv_sub_row(uint32_t row) {
    return static_cast<uint32_t>(inv_sbox[byte_of(row, 0)]) |
           static_cast<uint32_t>(inv_sbox[byte_of(row, 1)]) << 8 |
           static_cast<uint32_t>(inv_sbox[byte_of(row, 2)]) << 16 |
           static_cast<uint32_t>(inv_sbox[byte_of(row, 3)]) << 24;
}

// InvShiftRows (row r right by r columns, a rotation left of its word), InvSubBytes and
// AddRoundKey.
inline state inv_round_head(state x, const state &k) {
    return {inv_sub_row(x.s0) ^ k.s0, std::rotl(inv_sub_row(x.s1), 8) ^ k.s1,
            std::rotl(inv_sub_row(x.s2), 16) ^ k.s2, std::rotl(inv_sub_row(x.s3), 24) ^ k.s3};
}

// InvMixColumns on rows a, b, c, d: first add 4 (a ^ c) to a and c and 4 (b ^ d) to b and
// d, then MixColumns, whose row r is 2 (r ^ r+1) ^ r ^ (a ^ b ^ c ^ d).
inline state inv_mix_rows(state x) {
    uint32_t u = xtime4(xtime4(x.s0 ^ x.s2));
    uint32_t v = xtime4(xtime4(x.s1 ^ x.s3));
    uint32_t a = x.s0 ^ u, b = x.s1 ^ v, c = x.s2 ^ u, d = x.s3 ^ v;
    uint32_t all = a ^ b ^ c ^ d;
    return {a ^ all ^ xtime4(a ^ b), b ^ all ^ xtime4(b ^ c), c ^ all ^ xtime4(c ^ d),
            d ^ all ^ xtime4(d ^ a)};
}

// Takes and gives the state as columns.
[[gnu::always_inline]] inline state decrypt_state(const row_keys &keys, state x) {
    transpose(x);
    const state &k10 = keys.round[10];
    x = {x.s0 ^ k10.s0, x.s1 ^ k10.s1, x.s2 ^ k10.s2, x.s3 ^ k10.s3};
    for (int r = 9; r > 0; --r) x = inv_mix_rows(inv_round_head(x, keys.round[r]));
    x = inv_round_head(x, keys.round[0]);
    transpose(x);
    return x;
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

void key_expand(uint8_t *round_keys, const uint8_t *key) {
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

void block_encrypt(const uint8_t *round_keys, const uint8_t *in, uint8_t *out) {
    store_state(out, encrypt_state(round_keys, load_state(in)));
}

void block_decrypt(const uint8_t *round_keys, const uint8_t *in, uint8_t *out) {
    row_keys keys;
    make_row_keys(round_keys, keys);
    store_state(out, decrypt_state(keys, load_state(in)));
}

void cbc_encrypt_blocks(const uint8_t *round_keys, uint8_t chain[16], const uint8_t *in,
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

void cbc_decrypt_blocks(const uint8_t *round_keys, uint8_t chain[16], const uint8_t *in,
                        uint8_t *out, size_t blocks) {
    if (blocks == 0) return;
    row_keys keys;
    make_row_keys(round_keys, keys);
    state prev = load_state(chain);
    for (size_t i = 0; i < blocks; ++i, in += 16, out += 16) {
        // Read before writing: out may be in.
        state c = load_state(in);
        state p = decrypt_state(keys, c);
        store_state(out, {p.s0 ^ prev.s0, p.s1 ^ prev.s1, p.s2 ^ prev.s2, p.s3 ^ prev.s3});
        prev = c;
    }
    store_state(chain, prev);
}

}  // namespace

const aes_impl aes_bytewise_impl = {aes_path::bytewise, key_expand,         block_encrypt,
                                    block_decrypt,      cbc_encrypt_blocks, cbc_decrypt_blocks};

}  // namespace zr
