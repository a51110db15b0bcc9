// Differential checks against OpenSSL's libcrypto (EVP interface) on seeded random keys,
// vectors and lengths: ECB, CBC in one call and in split calls with the chaining value left
// in iv, CTR across counter carries and with its keystream restarted at every call, the
// padded CBC operations against OpenSSL's padded CBC, and Base64 against EVP_EncodeBlock.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "hex.h"
#include "openssl_cipher.h"
#include "zr_cipher.h"

using zr_test::bytes;
using zr_test::to_hex;

namespace {

// One OpenSSL operation over the whole input (openssl_cipher.h); a refusal fails the test.
bytes openssl_run(const EVP_CIPHER *cipher, bool encrypt, bool padding, const uint8_t *key,
                  const uint8_t *iv, const bytes &in) {
    std::optional<bytes> out = zr_test::openssl_cipher(cipher, encrypt, padding, key, iv, in);
    EXPECT_TRUE(out.has_value()) << "OpenSSL refused the operation";
    // EXPECT_TRUE does not stop the test, so a refusal hands back empty bytes instead of throwing
    // on the missing value.
    return out.value_or(bytes{});
}

// GoogleTest builds a new fixture for each test, so the generator restarts from the same seed and
// a test's data does not depend on which other tests ran before it.
class openssl_diff : public testing::Test {
  protected:
    std::mt19937 rng{0x5eed2024};

    void fill(uint8_t *p, size_t n) {
        for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(rng());
    }
    bytes random_bytes(size_t n) {
        bytes b(n);
        fill(b.data(), n);
        return b;
    }
    // Gives 0 to n - 1, so n itself is not reached and must not be 0.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(rng() % n); }
};

}  // namespace

TEST_F(openssl_diff, ecb_blocks_match_in_both_directions) {
    for (int trial = 0; trial < 500; ++trial) {
        uint8_t key[16];
        fill(key, 16);
        bytes block = random_bytes(16);
        AES_cipher_ctx ctx;
        AES_init_ctx(&ctx, key);
        // The library works in place, so it gets a copy and block stays available as the reference
        // for the decryption.
        bytes mine = block;
        AES_ECB_encrypt(&ctx, mine.data());
        bytes theirs = openssl_run(EVP_aes_128_ecb(), true, false, key, nullptr, block);
        ASSERT_EQ(to_hex(mine), to_hex(theirs)) << "encrypt, key " << to_hex(key, 16);
        AES_ECB_decrypt(&ctx, mine.data());
        ASSERT_EQ(to_hex(mine), to_hex(block)) << "decrypt, key " << to_hex(key, 16);
        // This decrypts a block that did not come from the encryptor. OpenSSL has to run first,
        // because the next call overwrites block.
        bytes back = openssl_run(EVP_aes_128_ecb(), false, false, key, nullptr, block);
        AES_ECB_decrypt(&ctx, block.data());
        ASSERT_EQ(to_hex(block), to_hex(back)) << "decrypt of random block";
    }
}

TEST_F(openssl_diff, cbc_in_one_call_matches_and_leaves_the_last_block_in_iv) {
    for (int trial = 0; trial < 200; ++trial) {
        uint8_t key[16], iv[16];
        fill(key, 16);
        fill(iv, 16);
        // Between 0 and 64 whole blocks; the unpadded CBC calls get no partial block, and the
        // empty buffer is a case of its own.
        bytes plain = random_bytes(16 * below(65));
        uint32_t n = static_cast<uint32_t>(plain.size());
        bytes theirs = openssl_run(EVP_aes_128_cbc(), true, false, key, iv, plain);

        AES_cipher_ctx ctx;
        AES_init_ctx_iv(&ctx, key, iv);
        bytes mine = plain;
        AES_CBC_encrypt_buffer(&ctx, mine.data(), n);
        ASSERT_EQ(to_hex(mine), to_hex(theirs)) << "encrypt of " << n << " bytes";
        // CBC chains on the last ciphertext block. Without any block the iv must stay as it was
        // set, and n - 16 would wrap around.
        std::string last = n ? to_hex(theirs.data() + n - 16, 16) : to_hex(iv, 16);
        ASSERT_EQ(to_hex(ctx.iv, 16), last) << "iv after encrypting " << n << " bytes";

        // Encryption has moved iv on to the last ciphertext block, so it is set back to the start
        // before decrypting. Decryption then ends on the same value, since it too chains on
        // ciphertext.
        AES_ctx_set_iv(&ctx, iv);
        AES_CBC_decrypt_buffer(&ctx, mine.data(), n);
        ASSERT_EQ(to_hex(mine), to_hex(plain)) << "decrypt of " << n << " bytes";
        ASSERT_EQ(to_hex(ctx.iv, 16), last) << "iv after decrypting " << n << " bytes";
    }
}

TEST_F(openssl_diff, cbc_split_over_calls_matches_one_openssl_call) {
    for (int trial = 0; trial < 200; ++trial) {
        uint8_t key[16], iv[16];
        fill(key, 16);
        fill(iv, 16);
        bytes plain = random_bytes(16 * (1 + below(40)));
        bytes theirs = openssl_run(EVP_aes_128_cbc(), true, false, key, iv, plain);

        // Each direction needs its own context: with a shared one, encrypting a piece would move
        // iv on before the same piece is decrypted.
        AES_cipher_ctx enc, dec;
        AES_init_ctx_iv(&enc, key, iv);
        AES_init_ctx_iv(&dec, key, iv);
        bytes mine = plain, back = theirs;
        for (size_t off = 0; off < plain.size();) {
            // A piece is 0 to 5 blocks, cut to what is left. A draw of 0 makes an empty call in
            // mid-stream, which must not disturb the chain, and the loop simply draws again.
            size_t take = std::min(plain.size() - off, size_t{16} * below(6));
            AES_CBC_encrypt_buffer(&enc, mine.data() + off, static_cast<uint32_t>(take));
            AES_CBC_decrypt_buffer(&dec, back.data() + off, static_cast<uint32_t>(take));
            off += take;
        }
        ASSERT_EQ(to_hex(mine), to_hex(theirs)) << "split encrypt of " << plain.size();
        ASSERT_EQ(to_hex(back), to_hex(plain)) << "split decrypt of " << plain.size();
    }
}

TEST_F(openssl_diff, ctr_in_one_call_matches_across_counter_carries) {
    for (int trial = 0; trial < 300; ++trial) {
        uint8_t key[16], counter[16];
        fill(key, 16);
        fill(counter, 16);
        // Make the low bytes about to carry, often over many bytes, sometimes all sixteen.
        size_t ones = below(17);
        std::memset(counter + 16 - ones, 0xff, ones);
        // The last byte becomes 0xfc to 0xff, so the carry comes within four blocks. From 0xfe the
        // blocks use 0xfe and 0xff, and the third needs the carry. With ones = 16 the whole
        // counter wraps to zero.
        if (ones > 0) counter[15] = static_cast<uint8_t>(0xff - below(4));
        bytes plain = random_bytes(below(300));
        bytes theirs = openssl_run(EVP_aes_128_ctr(), true, false, key, counter, plain);

        AES_cipher_ctx ctx;
        AES_init_ctx_iv(&ctx, key, counter);
        bytes mine = plain;
        AES_CTR_xcrypt_buffer(&ctx, mine.data(), static_cast<uint32_t>(mine.size()));
        ASSERT_EQ(to_hex(mine), to_hex(theirs))
            << plain.size() << " bytes from counter " << to_hex(counter, 16);
    }
}

TEST_F(openssl_diff, ctr_calls_each_restart_the_keystream_at_the_current_counter) {
    for (int trial = 0; trial < 200; ++trial) {
        uint8_t key[16], counter[16];
        fill(key, 16);
        fill(counter, 16);
        // Three blocks use up 0xfd, 0xfe and 0xff, so the low byte carries early in the five
        // calls, whose parts are at most 49 bytes or 4 blocks each.
        counter[15] = 0xfd;
        AES_cipher_ctx ctx;
        AES_init_ctx_iv(&ctx, key, counter);
        for (int call = 0; call < 5; ++call) {
            // OpenSSL keeps keystream across calls, so each of ours is one fresh OpenSSL
            // operation from the counter our context holds, and that counter must have
            // advanced by ceil(n / 16) for every earlier call.
            uint8_t expected_counter[16];
            // Copied before the call, which advances ctx.iv.
            std::memcpy(expected_counter, ctx.iv, 16);
            bytes part = random_bytes(below(50));
            bytes theirs = openssl_run(EVP_aes_128_ctr(), true, false, key, expected_counter, part);
            AES_CTR_xcrypt_buffer(&ctx, part.data(), static_cast<uint32_t>(part.size()));
            ASSERT_EQ(to_hex(part), to_hex(theirs)) << "call " << call;

            // A started block uses up a whole counter value: 17 bytes advance it by 2, 16 bytes by
            // 1 and an empty part by 0.
            uint32_t carry = static_cast<uint32_t>((part.size() + 15) / 16);
            // Adds to the counter as a 16-byte big-endian number, from the last byte up. Advancing
            // 0xfd by 4 gives 0x101: 0x01 is stored and 1 goes on to the next byte. A carry out of
            // byte 0 is dropped, so the counter wraps.
            for (int i = 15; i >= 0; --i) {
                carry += expected_counter[i];
                expected_counter[i] = static_cast<uint8_t>(carry);
                carry >>= 8;
            }
            ASSERT_EQ(to_hex(ctx.iv, 16), to_hex(expected_counter, 16))
                << "counter after call " << call << " of " << part.size() << " bytes";
        }
    }
}

TEST_F(openssl_diff, padded_cbc_matches_openssl_padded_cbc) {
    for (int trial = 0; trial < 300; ++trial) {
        uint8_t key[16], iv[16];
        fill(key, 16);
        fill(iv, 16);
        bytes plain = random_bytes(below(300));
        uint32_t n = static_cast<uint32_t>(plain.size());
        bytes theirs = openssl_run(EVP_aes_128_cbc(), true, true, key, iv, plain);

        // Padding adds 1 to 16 bytes, so the ciphertext is longer than the plaintext: 0 bytes give
        // 16, 15 give 16 and 32 give 48.
        bytes mine(theirs.size());
        ASSERT_EQ(AES_CBC_Encrypt(plain.data(), n, mine.data(), key, iv),
                  static_cast<int32_t>(theirs.size()));
        ASSERT_EQ(to_hex(mine), to_hex(theirs)) << "encrypt of " << n << " bytes";

        // Sized for the ciphertext, not for n, so there is room for the padding as well. Only the
        // first n bytes are compared afterwards.
        bytes out(theirs.size());
        ASSERT_EQ(AES_CBC_Decrypt(theirs.data(), static_cast<uint32_t>(theirs.size()), out.data(),
                                  key, iv),
                  static_cast<int32_t>(n));
        ASSERT_EQ(to_hex(out.data(), n), to_hex(plain)) << "decrypt of " << n << " bytes";

        // Without padding removal the result keeps the full ciphertext length, so the reference is
        // OpenSSL with padding off, and the padding bytes are compared too.
        bytes raw(theirs.size());
        ASSERT_EQ(AES_CBC_Decrypt_NoPadding(theirs.data(), static_cast<uint32_t>(theirs.size()),
                                            raw.data(), key, iv),
                  static_cast<int32_t>(theirs.size()));
        ASSERT_EQ(to_hex(raw),
                  to_hex(openssl_run(EVP_aes_128_cbc(), false, false, key, iv, theirs)));
    }
}

TEST_F(openssl_diff, base64_matches_evp_encode_block) {
    for (int trial = 0; trial < 500; ++trial) {
        size_t n = below(100);
        bytes src = random_bytes(n + 1);  // never empty: a null source is refused
        // Enough for the encoding and its zero at every n: 5 bytes need 8 + 1 and get 4 + 8 = 12.
        std::vector<char> theirs(n / 3 * 4 + 8), mine(theirs.size());
        // EVP_EncodeBlock ends its text with a zero and leaves it out of the returned length, so
        // both the lengths and the strings compare directly.
        int tn = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(theirs.data()), src.data(),
                                 static_cast<int>(n));
        int32_t mn = zr_codec_base64_encode(src.data(), static_cast<int32_t>(n), mine.data(),
                                            static_cast<uint32_t>(mine.size()));
        ASSERT_EQ(mn, tn) << n << " bytes";
        ASSERT_STREQ(mine.data(), theirs.data()) << to_hex(src.data(), n);
    }
}
