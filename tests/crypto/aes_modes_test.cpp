// What the cipher context carries between calls: round keys and iv kept apart, the CBC
// chaining value and the CTR counter advanced in iv, the CBC length rule, the CTR carry and
// its keystream restart at every call, and one-shot against chunked runs of every mode.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "hex.h"
#include "zr_cipher.h"

using zr_test::bytes;
using zr_test::from_hex;
using zr_test::to_hex;

namespace {

// Drives the cipher context through ECB, CBC and CTR and checks what each call leaves in it. The
// fixture keys ctx from a seeded generator and keeps key and iv beside it, so a test can compare
// ctx.iv with the starting value after calls have advanced it. Tests that need two runs from the
// same state copy the context before the first call, since CBC and CTR write their progress into
// iv. ECB on a counter block serves as the reference for the CTR keystream, and the chunk tests at
// the end compare split runs with a single call.
class cipher_context : public testing::Test {
  protected:
    void SetUp() override {
        std::mt19937 rng(20241118);
        for (auto &b : key) b = static_cast<uint8_t>(rng());
        for (auto &b : iv) b = static_cast<uint8_t>(rng());
        AES_init_ctx_iv(&ctx, key, iv);
    }

    // The buffer of n bytes from a fixed pattern.
    static bytes message(size_t n) {
        bytes m(n);
        // The factor 37 is odd, so the byte values do not repeat within 256 bytes and a swapped or
        // shifted block shows up. The first bytes are 11, 48 and 85; the sum wraps modulo 256.
        for (size_t i = 0; i < n; ++i) m[i] = static_cast<uint8_t>(i * 37 + 11);
        return m;
    }

    uint8_t key[16];
    uint8_t iv[16];
    AES_cipher_ctx ctx;
};

// out = counter + k as 128-bit big-endian numbers.
void counter_plus(const uint8_t counter[16], uint32_t k, uint8_t out[16]) {
    // Holds the part of k not yet added plus the carry, in 64 bits because a large k plus a byte
    // can exceed 32. With k = 2 and a last byte of 0xff the sum is 0x101: 0x01 is stored and 1
    // moves on to byte 14. What is left after byte 0 is dropped, so the counter wraps at 2^128.
    uint64_t carry = k;
    for (int i = 15; i >= 0; --i) {
        carry += counter[i];
        out[i] = static_cast<uint8_t>(carry);
        carry >>= 8;
    }
}

}  // namespace

TEST_F(cipher_context, init_ctx_keeps_the_bytes_of_iv) {
    AES_cipher_ctx fresh;
    // The iv is filled before the key setup, so any write to it by AES_init_ctx would break the
    // pattern. The round keys must equal those of ctx, which was set up through AES_init_ctx_iv.
    std::memset(fresh.iv, 0xA5, sizeof fresh.iv);
    AES_init_ctx(&fresh, key);
    EXPECT_EQ(to_hex(fresh.iv, 16), "a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5");
    EXPECT_EQ(to_hex(fresh.round_keys, 176), to_hex(ctx.round_keys, 176));
}

TEST_F(cipher_context, set_iv_keeps_the_round_keys) {
    std::string before = to_hex(ctx.round_keys, 176);
    uint8_t other[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    AES_ctx_set_iv(&ctx, other);
    EXPECT_EQ(to_hex(ctx.round_keys, 176), before);
    EXPECT_EQ(to_hex(ctx.iv, 16), to_hex(other, 16));
}

// Encrypts the same zero block under two different iv values; equal results show that iv takes no
// part. Decrypting b must then bring back sixteen zero bytes and leave the 0x5A pattern in place.
TEST_F(cipher_context, ecb_neither_reads_nor_changes_iv) {
    uint8_t a[16] = {0}, b[16] = {0};
    AES_ECB_encrypt(&ctx, a);
    std::memset(ctx.iv, 0x5A, 16);
    AES_ECB_encrypt(&ctx, b);
    EXPECT_EQ(to_hex(a, 16), to_hex(b, 16)) << "ECB output depends on iv";
    AES_ECB_decrypt(&ctx, b);
    EXPECT_EQ(to_hex(ctx.iv, 16), "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a");
    EXPECT_EQ(to_hex(b, 16), std::string(32, '0'));
}

TEST_F(cipher_context, cbc_of_length_zero_changes_neither_buffer_nor_iv) {
    uint8_t buf[16];
    std::memset(buf, 0x33, sizeof buf);
    AES_CBC_encrypt_buffer(&ctx, buf, 0);
    AES_CBC_decrypt_buffer(&ctx, buf, 0);
    EXPECT_EQ(to_hex(buf, 16), std::string(32, '3'));
    EXPECT_EQ(to_hex(ctx.iv, 16), to_hex(iv, 16));
}

TEST_F(cipher_context, cbc_of_length_20_processes_two_whole_blocks) {
    // Both buffers hold 32 bytes although one call passes 20: the length is rounded up to whole
    // blocks, so a caller has to own the memory up to the next multiple of 16.
    bytes whole = message(32), partial = message(32);
    // Copied before the first encryption, which moves ctx.iv on to its last ciphertext block.
    AES_cipher_ctx other = ctx;
    AES_CBC_encrypt_buffer(&ctx, whole.data(), 32);
    AES_CBC_encrypt_buffer(&other, partial.data(), 20);
    EXPECT_EQ(to_hex(partial), to_hex(whole)) << "bytes 20..31 must take part and be overwritten";
    EXPECT_EQ(to_hex(other.iv, 16), to_hex(whole.data() + 16, 16));

    // Encryption left the chaining value in iv, so decryption has to start from the original one
    // again. Afterwards iv holds the last ciphertext block, compared here with whole because
    // partial has been overwritten with plaintext.
    AES_ctx_set_iv(&other, iv);
    AES_CBC_decrypt_buffer(&other, partial.data(), 20);
    EXPECT_EQ(to_hex(partial), to_hex(message(32)));
    EXPECT_EQ(to_hex(other.iv, 16), to_hex(whole.data() + 16, 16));
}

namespace {

struct ctr_carry_case {
    const char *counter;
    uint32_t length;
    const char *counter_after;
};

// A started block counts as a full one: 33 bytes use three blocks, so fffe becomes 10001, and a
// single byte moves 1ff to 200. The all-ff counter wraps to zero, and length 0 leaves the counter
// alone.
const ctr_carry_case ctr_carry_cases[] = {
    {"0000000000000000ffffffffffffffff", 16, "00000000000000010000000000000000"},
    {"ffffffffffffffffffffffffffffffff", 16, "00000000000000000000000000000000"},
    {"000000000000000000000000000001ff", 1, "00000000000000000000000000000200"},
    {"0000000000000000000000000000fffe", 33, "00000000000000000000000000010001"},
    {"00000000000000000000000000000000", 0, "00000000000000000000000000000000"},
};

class ctr_carry : public testing::TestWithParam<ctr_carry_case> {};

}  // namespace

TEST_P(ctr_carry, counter_advances_as_one_big_endian_number) {
    const ctr_carry_case &c = GetParam();
    AES_cipher_ctx ctx;
    uint8_t key[16] = {0};
    bytes counter = from_hex(c.counter);
    AES_init_ctx_iv(&ctx, key, counter.data());
    // One byte more than the length, which gives length 0 a valid buffer and leaves a zero byte at
    // the end to show a write past the length.
    bytes buf(c.length + 1, 0);
    AES_CTR_xcrypt_buffer(&ctx, buf.data(), c.length);
    EXPECT_EQ(to_hex(ctx.iv, 16), c.counter_after)
        << "from " << c.counter << " over " << c.length << " bytes";
    EXPECT_EQ(buf[c.length], 0) << "byte behind the length was touched";
}

INSTANTIATE_TEST_SUITE_P(cases, ctr_carry, testing::ValuesIn(ctr_carry_cases),
                         [](const testing::TestParamInfo<ctr_carry_case> &info) {
                             return std::string(info.param.counter) + "_over_" +
                                    std::to_string(info.param.length);
                         });

TEST_F(cipher_context, ctr_of_length_zero_changes_neither_buffer_nor_counter) {
    uint8_t buf[1] = {0x77};
    AES_CTR_xcrypt_buffer(&ctx, buf, 0);
    EXPECT_EQ(buf[0], 0x77);
    EXPECT_EQ(to_hex(ctx.iv, 16), to_hex(iv, 16));
}

TEST_F(cipher_context, ctr_of_length_one_uses_one_block_and_the_next_call_the_next) {
    uint8_t ks0[16], ks1[16];
    // Encrypting the counter block with ECB yields the keystream block. XORed into a zero buffer,
    // CTR output is the keystream itself, so buf can be compared with ks0 directly.
    std::memcpy(ks0, iv, 16);
    AES_ECB_encrypt(&ctx, ks0);

    uint8_t buf[2] = {0, 0};
    AES_CTR_xcrypt_buffer(&ctx, buf, 1);
    EXPECT_EQ(buf[0], ks0[0]);
    EXPECT_EQ(buf[1], 0) << "CTR of length 1 touched a second byte";

    // The counter is taken before the second CTR call, because that call advances it again.
    std::memcpy(ks1, ctx.iv, 16);
    AES_ECB_encrypt(&ctx, ks1);
    AES_CTR_xcrypt_buffer(&ctx, buf + 1, 1);
    EXPECT_EQ(buf[1], ks1[0]) << "the second call did not start with the next counter's block";
}

// One call of 40 bytes splits into 16 + 16 + 8, while two calls of 20 split into 16 + 4 each. Byte
// 20 is therefore masked with byte 4 of block counter + 1 in the single call, but with byte 0 of
// block counter + 2 after the split.
TEST_F(cipher_context, ctr_drops_the_keystream_left_by_the_previous_call) {
    bytes one = message(40), two = message(40);
    AES_cipher_ctx other = ctx;
    AES_CTR_xcrypt_buffer(&ctx, one.data(), 40);
    AES_CTR_xcrypt_buffer(&other, two.data(), 20);
    AES_CTR_xcrypt_buffer(&other, two.data() + 20, 20);
    EXPECT_EQ(to_hex(two.data(), 20), to_hex(one.data(), 20));

    // The second call starts at byte 0 of the block of counter + 2.
    AES_cipher_ctx probe = ctx;
    uint8_t block[16];
    counter_plus(iv, 2, block);
    AES_ECB_encrypt(&probe, block);
    bytes expected = message(40);
    // Covers message bytes 20 to 35, the first 16 bytes of the second call. Its last four bytes
    // come from the block of counter + 3 and are covered by the inequality below.
    for (int i = 0; i < 16; ++i) expected[20 + i] ^= block[i];
    EXPECT_EQ(to_hex(two.data() + 20, 16), to_hex(expected.data() + 20, 16));
    EXPECT_NE(to_hex(two.data() + 20, 20), to_hex(one.data() + 20, 20));
    uint8_t after_one[16], after_two[16];
    counter_plus(iv, 3, after_one);
    counter_plus(iv, 4, after_two);
    EXPECT_EQ(to_hex(ctx.iv, 16), to_hex(after_one, 16)) << "one call of 40 uses three blocks";
    EXPECT_EQ(to_hex(other.iv, 16), to_hex(after_two, 16)) << "two calls of 20 use four blocks";
}

// One generic check for every mode: the message in one call equals the message in chunks,
// for chunk patterns of whole blocks (the only splits the modes promise to be seamless).
namespace {

enum class chained_op { cbc_encrypt, cbc_decrypt, ctr };

struct chunk_case {
    const char *name;
    chained_op op;
    std::vector<uint32_t> chunks;
};

// Gives the three operations that progress through iv one call shape, so the test body needs no
// knowledge of the mode. ECB is absent because it chains nothing between blocks.
void apply(chained_op op, AES_cipher_ctx *ctx, uint8_t *buf, uint32_t n) {
    switch (op) {
    case chained_op::cbc_encrypt: AES_CBC_encrypt_buffer(ctx, buf, n); break;
    case chained_op::cbc_decrypt: AES_CBC_decrypt_buffer(ctx, buf, n); break;
    case chained_op::ctr: AES_CTR_xcrypt_buffer(ctx, buf, n); break;
    }
}

class one_shot_vs_chunked : public testing::TestWithParam<chunk_case> {};

}  // namespace

TEST_P(one_shot_vs_chunked, chunked_run_equals_one_call) {
    const chunk_case &c = GetParam();
    std::mt19937 rng(7);
    uint8_t key[16], iv[16];
    for (auto &b : key) b = static_cast<uint8_t>(rng());
    for (auto &b : iv) b = static_cast<uint8_t>(rng());
    // The last byte goes fe, ff, 00, so the second increment carries into byte 14. For the CBC
    // cases it is just another iv byte.
    iv[15] = 0xfe;  // the counter carries inside the run
    uint32_t total = 0;
    for (uint32_t n : c.chunks) total += n;
    bytes whole(total);
    for (auto &b : whole) b = static_cast<uint8_t>(rng());
    bytes chunked = whole;

    // Two contexts with equal starting state: a takes the message in one call, b in pieces.
    // Comparing iv as well as the data shows that a further call would also continue identically.
    AES_cipher_ctx a, b;
    AES_init_ctx_iv(&a, key, iv);
    AES_init_ctx_iv(&b, key, iv);
    apply(c.op, &a, whole.data(), total);
    uint32_t off = 0;
    for (uint32_t n : c.chunks) {
        apply(c.op, &b, chunked.data() + off, n);
        off += n;
    }
    EXPECT_EQ(to_hex(chunked), to_hex(whole)) << c.name;
    EXPECT_EQ(to_hex(b.iv, 16), to_hex(a.iv, 16)) << c.name << ": iv after the run";
}

// The zero chunks must leave iv unchanged in mid-run. Only the final CTR chunk may be partial: 32
// + 16 + 7 bytes use 2 + 1 + 1 blocks, the same four as one call of 55, whereas a partial chunk
// earlier would discard keystream.
INSTANTIATE_TEST_SUITE_P(
    modes, one_shot_vs_chunked,
    testing::Values(chunk_case{"cbc_encrypt_16_32", chained_op::cbc_encrypt, {16, 32}},
                    chunk_case{"cbc_encrypt_mixed", chained_op::cbc_encrypt, {48, 0, 16, 160, 32}},
                    chunk_case{"cbc_decrypt_16_32", chained_op::cbc_decrypt, {16, 32}},
                    chunk_case{"cbc_decrypt_mixed", chained_op::cbc_decrypt, {48, 0, 16, 160, 32}},
                    chunk_case{"ctr_blocks", chained_op::ctr, {16, 48, 0, 32, 64}},
                    chunk_case{"ctr_last_partial", chained_op::ctr, {32, 16, 7}}),
    [](const testing::TestParamInfo<chunk_case> &info) { return std::string(info.param.name); });
