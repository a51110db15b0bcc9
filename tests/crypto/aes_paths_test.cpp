// The hardware paths of the cipher against the byte-wise one, which is the reference: the
// same round keys for keys with every byte value at every position, the same blocks both
// ways, the same CBC over a table of lengths, buffer offsets, in place and apart, split over
// calls with the chain carried between them, and the same frames through the one-call
// decryption. The path each processor gets, and the refusal of one it lacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypto/aes_paths.h"
#include "hex.h"
#include "zr_cipher.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#elif defined(__aarch64__) || defined(__arm__)
#include <sys/auxv.h>
#endif

using zr::aes_impl;
using zr::aes_path;
using zr_test::bytes;
using zr_test::to_hex;

namespace {

// What the processor offers, read here on its own: the kernel's word on ARM, cpuid on x86.
aes_path expected_path() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned int a, b, c, d;
    if (__get_cpuid(1, &a, &b, &c, &d) && (c >> 25 & 1) && (d >> 26 & 1)) return aes_path::x86ni;
#elif defined(__aarch64__)
    if (getauxval(AT_HWCAP) & 8) return aes_path::armce;
#elif defined(__arm__)
    if (getauxval(AT_HWCAP2) & 1) return aes_path::armce;
#endif
    return aes_path::bytewise;
}

// Sets the path of the exported operations for one scope, and puts back the one before.
class path_scope {
  public:
    explicit path_scope(aes_path path) : before_(zr::aes_active_path()) {
        ok_ = zr::aes_use_path(path);
    }
    ~path_scope() { zr::aes_use_path(before_); }
    bool ok() const { return ok_; }

  private:
    aes_path before_;
    bool ok_;
};

}  // namespace

TEST(aes_paths, the_processor_s_features_choose_the_path) {
    EXPECT_STREQ(zr::aes_path_name(zr::aes_detected_path()), zr::aes_path_name(expected_path()));
    EXPECT_NE(zr::aes_impl_of(aes_path::bytewise), nullptr) << "the byte-wise path runs anywhere";
    EXPECT_NE(zr::aes_impl_of(expected_path()), nullptr);
}

TEST(aes_paths, a_path_the_processor_lacks_is_refused_and_nothing_changes) {
    aes_path before = zr::aes_active_path();
    for (aes_path p : {aes_path::x86ni, aes_path::armce}) {
        if (p == expected_path()) continue;
        EXPECT_EQ(zr::aes_impl_of(p), nullptr) << zr::aes_path_name(p);
        EXPECT_FALSE(zr::aes_use_path(p)) << zr::aes_path_name(p);
        EXPECT_EQ(zr::aes_active_path(), before) << "after refusing " << zr::aes_path_name(p);
    }
}

TEST(aes_paths, a_context_set_up_on_one_path_works_on_the_other) {
    if (expected_path() == aes_path::bytewise) GTEST_SKIP() << "no hardware path here";
    const uint8_t key[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                             0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
    for (aes_path set_on : {aes_path::bytewise, expected_path()}) {
        AES_cipher_ctx ctx;
        uint8_t block[16] = {0x6b, 0xc1, 0xbe, 0xe2, 0x2e, 0x40, 0x9f, 0x96,
                             0xe9, 0x3d, 0x7e, 0x11, 0x73, 0x93, 0x17, 0x2a};
        {
            path_scope scope(set_on);
            AES_init_ctx(&ctx, key);
        }
        path_scope other(set_on == aes_path::bytewise ? expected_path() : aes_path::bytewise);
        AES_ECB_encrypt(&ctx, block);
        // SP 800-38A F.1.1, first block.
        EXPECT_EQ(to_hex(block, 16), "3ad77bb40d7a3660a89ecaf32466ef97")
            << "key set on " << zr::aes_path_name(set_on);
    }
}

namespace {

// Each hardware path this processor runs, against the byte-wise reference.
class hardware_path : public testing::TestWithParam<aes_path> {
  protected:
    void SetUp() override {
        hw = zr::aes_impl_of(GetParam());
        if (hw == nullptr)
            GTEST_SKIP() << "this processor has no " << zr::aes_path_name(GetParam());
        ref = zr::aes_impl_of(aes_path::bytewise);
    }

    void fill(uint8_t *p, size_t n) {
        for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(rng());
    }

    const aes_impl *hw = nullptr;
    const aes_impl *ref = nullptr;
    std::mt19937 rng{0xae5};
};

// Block counts: every count up to three groups of the widest interleave and past it, the
// counts around multiples of the group sizes, and a whole 20480-byte receive.
const size_t block_counts[] = {0,  1,  2,  3,  4,  5,   6,   7,   8,   9,   10,  11,   12,
                               13, 14, 15, 16, 17, 18,  19,  20,  23,  24,  25,  31,   32,
                               33, 63, 64, 65, 99, 127, 128, 129, 255, 256, 257, 1279, 1280};

}  // namespace

TEST_P(hardware_path, round_keys_and_blocks_match_for_keys_with_every_byte_value) {
    // Key v holds v + 17 i at byte i: each of the 256 keys differs at every position, and
    // every byte value comes at every position once.
    for (int v = 0; v < 256; ++v) {
        uint8_t key[16];
        for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(v + 17 * i);
        uint8_t mine[176], theirs[176];
        std::memset(mine, 0xa5, sizeof mine);
        hw->key_expand(mine, key);
        ref->key_expand(theirs, key);
        ASSERT_EQ(to_hex(mine, 176), to_hex(theirs, 176)) << "round keys of " << to_hex(key, 16);

        uint8_t block[16], a[16], b[16];
        fill(block, 16);
        hw->block_encrypt(theirs, block, a);
        ref->block_encrypt(theirs, block, b);
        ASSERT_EQ(to_hex(a, 16), to_hex(b, 16)) << "encrypt under " << to_hex(key, 16);
        hw->block_decrypt(theirs, block, a);
        ref->block_decrypt(theirs, block, b);
        ASSERT_EQ(to_hex(a, 16), to_hex(b, 16)) << "decrypt under " << to_hex(key, 16);
        // In place.
        std::memcpy(a, block, 16);
        hw->block_encrypt(theirs, a, a);
        hw->block_decrypt(theirs, a, a);
        ASSERT_EQ(to_hex(a, 16), to_hex(block, 16)) << "in place under " << to_hex(key, 16);
    }
}

TEST_P(hardware_path, cbc_matches_over_lengths_offsets_in_place_and_apart) {
    uint8_t round_keys[176], key[16], iv[16];
    for (size_t blocks : block_counts) {
        fill(key, 16);
        fill(iv, 16);
        ref->key_expand(round_keys, key);
        size_t n = 16 * blocks;
        bytes plain(n), source(n + 16), target(n + 16);
        fill(plain.data(), n);
        for (bool encrypt : {true, false}) {
            auto run = encrypt ? &aes_impl::cbc_encrypt_blocks : &aes_impl::cbc_decrypt_blocks;
            const char *what = encrypt ? "encrypt" : "decrypt";
            bytes expected = plain;
            uint8_t ref_chain[16];
            std::memcpy(ref_chain, iv, 16);
            (ref->*run)(round_keys, ref_chain, expected.data(), expected.data(), blocks);
            // Input at offsets 0 to 15 from the vector's start, the output the same buffer
            // or another one at another offset.
            for (size_t in_off = 0; in_off < 16; ++in_off) {
                for (bool in_place : {true, false}) {
                    uint8_t *in = source.data() + in_off;
                    uint8_t *out = in_place ? in : target.data() + (in_off * 7 + 3) % 16;
                    std::copy(plain.begin(), plain.end(), in);
                    uint8_t chain[16];
                    std::memcpy(chain, iv, 16);
                    (hw->*run)(round_keys, chain, in, out, blocks);
                    ASSERT_EQ(to_hex(out, n), to_hex(expected))
                        << what << " of " << blocks << " blocks, input at offset " << in_off
                        << (in_place ? ", in place" : ", apart");
                    ASSERT_EQ(to_hex(chain, 16), to_hex(ref_chain, 16))
                        << "chain after " << what << " of " << blocks << " blocks";
                    if (!in_place) {
                        ASSERT_EQ(to_hex(in, n), to_hex(plain)) << what << " wrote into its input";
                    }
                }
            }
        }
    }
}

TEST_P(hardware_path, cbc_split_over_calls_equals_one_reference_call) {
    uint8_t round_keys[176], key[16], iv[16];
    for (int trial = 0; trial < 200; ++trial) {
        fill(key, 16);
        fill(iv, 16);
        hw->key_expand(round_keys, key);
        size_t blocks = 1 + rng() % 90;
        bytes plain(16 * blocks);
        fill(plain.data(), plain.size());
        for (bool encrypt : {true, false}) {
            auto run = encrypt ? &aes_impl::cbc_encrypt_blocks : &aes_impl::cbc_decrypt_blocks;
            bytes whole = plain, split = plain;
            uint8_t ref_chain[16], chain[16];
            std::memcpy(ref_chain, iv, 16);
            std::memcpy(chain, iv, 16);
            (ref->*run)(round_keys, ref_chain, whole.data(), whole.data(), blocks);
            std::string calls;
            for (size_t done = 0; done < blocks;) {
                size_t take = std::min<size_t>(blocks - done, rng() % 20);
                (hw->*run)(round_keys, chain, split.data() + 16 * done, split.data() + 16 * done,
                           take);
                done += take;
                calls += std::to_string(take) + " ";
            }
            ASSERT_EQ(to_hex(split), to_hex(whole))
                << (encrypt ? "encrypt" : "decrypt") << " in calls of " << calls << "blocks";
            ASSERT_EQ(to_hex(chain, 16), to_hex(ref_chain, 16)) << "chain after calls of " << calls;
        }
    }
}

TEST_P(hardware_path, frames_decrypt_alike_at_every_length) {
    // AES_CBC_Decrypt_NoPadding as the frame decoder calls it: a zero-filled output, the
    // partial last block completed from it. Every length up to 300, then a stride through
    // the frame lengths up to 20476 and the last few.
    std::vector<uint32_t> lengths;
    for (uint32_t n = 0; n <= 300; ++n) lengths.push_back(n);
    for (uint32_t n = 301; n < 20460; n += 97) lengths.push_back(n);
    for (uint32_t n = 20460; n <= 20476; ++n) lengths.push_back(n);
    uint8_t key[16], iv[16];
    bytes input(20480), mine(20480), theirs(20480);
    for (uint32_t n : lengths) {
        fill(key, 16);
        fill(iv, 16);
        fill(input.data(), n);
        std::fill(mine.begin(), mine.end(), 0);
        std::fill(theirs.begin(), theirs.end(), 0);
        {
            path_scope scope(aes_path::bytewise);
            ASSERT_EQ(AES_CBC_Decrypt_NoPadding(input.data(), n, theirs.data(), key, iv),
                      static_cast<int32_t>(n));
        }
        path_scope scope(GetParam());
        ASSERT_TRUE(scope.ok());
        ASSERT_EQ(AES_CBC_Decrypt_NoPadding(input.data(), n, mine.data(), key, iv),
                  static_cast<int32_t>(n));
        ASSERT_EQ(to_hex(mine.data(), 20480), to_hex(theirs.data(), 20480)) << "frame of " << n;
    }
}

TEST_P(hardware_path, padded_encryption_round_trips_across_paths) {
    uint8_t key[16], iv[16];
    for (uint32_t n = 0; n < 200; n += 7) {
        fill(key, 16);
        fill(iv, 16);
        bytes plain(n), sealed(n + 16), opened(n + 16);
        fill(plain.data(), n);
        int32_t sealed_len;
        {
            path_scope scope(GetParam());
            sealed_len = AES_CBC_Encrypt(plain.data(), n, sealed.data(), key, iv);
        }
        path_scope scope(aes_path::bytewise);
        ASSERT_EQ(AES_CBC_Decrypt(sealed.data(), static_cast<uint32_t>(sealed_len), opened.data(),
                                  key, iv),
                  static_cast<int32_t>(n));
        ASSERT_EQ(to_hex(opened.data(), n), to_hex(plain)) << n << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(paths, hardware_path, testing::Values(aes_path::x86ni, aes_path::armce),
                         [](const testing::TestParamInfo<aes_path> &info) {
                             return std::string(zr::aes_path_name(info.param));
                         });
