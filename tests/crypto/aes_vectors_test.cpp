// The standards' known answers through the exported operations: FIPS-197 Appendix C.1 and
// the AES-128 examples of NIST SP 800-38A (F.1.1/F.1.2 ECB, F.2.1/F.2.2 CBC, F.5.1/F.5.2
// CTR), and the context layout that callers allocate themselves.
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <string>

#include "hex.h"
#include "zr_cipher.h"

using zr_test::bytes;
using zr_test::from_hex;
using zr_test::to_hex;

// Pins the memory layout of the context and then runs a table of known answers through ECB, CBC
// and CTR in both directions. Each table row carries its inputs and expected outputs as hex text,
// and one helper turns a row into a fresh context, applies the operation in place and hands back
// the buffer. The encryption and decryption tests differ in which column they feed in and which
// they expect. For CBC and CTR they also compare the iv left in the context.
TEST(aes_context, layout_is_192_bytes_with_iv_at_176) {
    EXPECT_EQ(sizeof(AES_cipher_ctx), 192u);
    EXPECT_EQ(offsetof(AES_cipher_ctx, round_keys), 0u);
    EXPECT_EQ(offsetof(AES_cipher_ctx, iv), 176u);
    EXPECT_EQ(alignof(AES_cipher_ctx), 1u);
}

namespace {

enum class mode { ecb, cbc, ctr };

// The expected columns are compared as text with the output of to_hex, so they have to be in lower
// case.
struct known_answer {
    const char *source;
    mode m;
    const char *key;
    const char *iv;  // the CBC iv or the initial CTR counter; unused for ECB
    const char *plain;
    const char *cipher;
    const char *iv_after;  // the chaining value or counter the operation leaves behind
};

constexpr const char *sp_key = "2b7e151628aed2a6abf7158809cf4f3c";
constexpr const char *sp_plain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

// For CBC, iv_after repeats the last 16 bytes of cipher. For CTR it is the initial counter plus
// the four blocks of the message: ff + 4 gives 03 with a carry that turns the fe before it into
// ff.
const known_answer known_answers[] = {
    {"FIPS-197 C.1", mode::ecb, "000102030405060708090a0b0c0d0e0f", "",
     "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a", ""},
    {"SP 800-38A F.1.1/F.1.2", mode::ecb, sp_key, "", sp_plain,
     "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
     "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4",
     ""},
    {"SP 800-38A F.2.1/F.2.2", mode::cbc, sp_key, "000102030405060708090a0b0c0d0e0f", sp_plain,
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7",
     "3ff1caa1681fac09120eca307586e1a7"},
    {"SP 800-38A F.5.1/F.5.2", mode::ctr, sp_key, "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff", sp_plain,
     "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
     "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee",
     "f0f1f2f3f4f5f6f7f8f9fafbfcfdff03"},
};

class aes_known_answer : public testing::TestWithParam<known_answer> {};

// Runs the table's operation in one direction; forward means encryption.
bytes run(const known_answer &k, const bytes &input, bool forward, std::string *iv_after) {
    AES_cipher_ctx ctx;
    // An ECB row has an empty iv string; the resulting buffer is not used, since that branch
    // returns before the iv setup.
    bytes key = from_hex(k.key), iv = from_hex(k.iv), buf = input;
    if (k.m == mode::ecb) {
        AES_init_ctx(&ctx, key.data());
        // The ECB operations take no length and handle one block, so the loop steps through the
        // buffer. Its size must be a multiple of 16, or the last step would run past the end.
        for (size_t off = 0; off < buf.size(); off += 16) {
            if (forward) AES_ECB_encrypt(&ctx, buf.data() + off);
            else AES_ECB_decrypt(&ctx, buf.data() + off);
        }
        // Leaves iv_after untouched, which is why the tests compare it only for the other modes.
        return buf;
    }
    AES_init_ctx_iv(&ctx, key.data(), iv.data());
    uint32_t n = static_cast<uint32_t>(buf.size());
    // CTR applies the same XOR in both directions, so forward plays no part here.
    if (k.m == mode::ctr) AES_CTR_xcrypt_buffer(&ctx, buf.data(), n);
    else if (forward) AES_CBC_encrypt_buffer(&ctx, buf.data(), n);
    else AES_CBC_decrypt_buffer(&ctx, buf.data(), n);
    *iv_after = to_hex(ctx.iv, 16);
    return buf;
}

}  // namespace

TEST_P(aes_known_answer, encryption_gives_the_standard_ciphertext) {
    const known_answer &k = GetParam();
    std::string iv_after;
    EXPECT_EQ(to_hex(run(k, from_hex(k.plain), true, &iv_after)), k.cipher) << k.source;
    if (k.m != mode::ecb) EXPECT_EQ(iv_after, k.iv_after) << k.source << ": iv left behind";
}

TEST_P(aes_known_answer, decryption_restores_the_plaintext) {
    const known_answer &k = GetParam();
    std::string iv_after;
    EXPECT_EQ(to_hex(run(k, from_hex(k.cipher), false, &iv_after)), k.plain) << k.source;
    // Decryption leaves the last ciphertext block of its input, the same as encryption.
    if (k.m != mode::ecb) EXPECT_EQ(iv_after, k.iv_after) << k.source << ": iv left behind";
}

INSTANTIATE_TEST_SUITE_P(standards, aes_known_answer, testing::ValuesIn(known_answers),
                         [](const testing::TestParamInfo<known_answer> &info) {
                             std::string name;
                             // Test names may hold only letters, digits and underscores, so
                             // "FIPS-197 C.1" becomes FIPS_197_C_1. The cast keeps the argument of
                             // isalnum in its defined range when char is signed.
                             for (const char *c = info.param.source; *c; ++c)
                                 name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });
