// PKCS#7 padding and the one-call CBC operations: padding lengths and results (a padding
// that is not valid PKCS#7 for the 16-byte block is refused with 0, never a negative
// length), the length bounds, the CBC lengths 0 and 20, and what each operation leaves in
// the bytes behind its result.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "hex.h"
#include "zr_cipher.h"

using zr_test::bytes;
using zr_test::to_hex;

namespace {

// Tests adding and removing padding on its own first, then the one-call CBC operations built
// around a fixed key and iv. Expected ciphertext comes from a reference that pads a message and
// encrypts it through a context, so the one-call path is checked against the separate steps.
// Output buffers are mostly prefilled with a sentinel and made larger than the result, which
// exposes stray writes. Refusals answer 0, the same value an empty message gives, so several tests
// also look at the buffers.
const uint8_t test_key[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                              0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
const uint8_t test_iv[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// Lies outside the padding values 1 to 16, so it cannot be mistaken for padding. Sixteen untouched
// bytes print as 32 times the letter e, which the tests compare with.
constexpr uint8_t sentinel = 0xEE;

bytes message(size_t n) {
    bytes m(n);
    // Each byte depends only on its index, so a shorter message is a prefix of a longer one. Later
    // tests rely on this when they compare the first block of message(30) with message(16).
    for (size_t i = 0; i < n; ++i) m[i] = static_cast<uint8_t>(i * 13 + 5);
    return m;
}

// The reference: the padded message CBC-encrypted through the context operations.
bytes padded_cbc(const bytes &m) {
    bytes buf = m;
    // Rounds up to the next multiple of 16, adding a full block when the size already is one: 0
    // gives 16, 15 gives 16, 16 gives 32. The space must exist before the padding call, which
    // writes behind the message in place.
    buf.resize((m.size() / 16 + 1) * 16);
    uint32_t padded = AES_add_pkcs7Padding(buf.data(), static_cast<uint32_t>(m.size()));
    AES_cipher_ctx ctx;
    AES_init_ctx_iv(&ctx, test_key, test_iv);
    AES_CBC_encrypt_buffer(&ctx, buf.data(), padded);
    return buf;
}

struct add_case {
    uint32_t length;
    uint8_t pad;
    uint32_t result;
};

class add_padding : public testing::TestWithParam<add_case> {};

}  // namespace

TEST_P(add_padding, writes_the_pad_value_behind_the_message_and_nothing_after) {
    const add_case &c = GetParam();
    // The message part, the padding area and the 16 bytes behind it all start as the sentinel, so
    // the three loops below can tell exactly which bytes were written.
    bytes buf(c.result + 16, sentinel);
    EXPECT_EQ(AES_add_pkcs7Padding(buf.data(), c.length), c.result) << "length " << c.length;
    for (uint32_t i = 0; i < c.length; ++i)
        ASSERT_EQ(buf[i], sentinel) << "message byte " << i << " changed";
    for (uint32_t i = c.length; i < c.result; ++i)
        ASSERT_EQ(buf[i], c.pad) << "padding byte " << i << " of length " << c.length;
    for (uint32_t i = c.result; i < buf.size(); ++i)
        ASSERT_EQ(buf[i], sentinel) << "byte " << i << " behind the padded length written";
}

// The pad value is the distance to the next block boundary: 250 lies 6 short of 256 and gets six
// bytes of 0x06. Lengths 0, 16 and 256 already sit on a boundary and get sixteen bytes of 0x10.
INSTANTIATE_TEST_SUITE_P(lengths, add_padding,
                         testing::Values(add_case{0, 0x10, 16}, add_case{5, 0x0B, 16},
                                         add_case{15, 0x01, 16}, add_case{16, 0x10, 32},
                                         add_case{250, 0x06, 256}, add_case{256, 0x10, 272}),
                         [](const testing::TestParamInfo<add_case> &info) {
                             return "length_" + std::to_string(info.param.length);
                         });

TEST(add_padding_bound, length_whose_padded_length_does_not_fit_writes_nothing) {
    // The smallest of these, 0xfffffff0, is a multiple of 16 and would need 16 more, which makes
    // 2^32. The answer is then the length itself, so a result equal to the input length means that
    // no padding was added.
    for (uint32_t length : {0xfffffff0u, 0xfffffff5u, 0xffffffffu}) {
        uint8_t buf[16];
        std::memset(buf, sentinel, sizeof buf);
        // A buffer far shorter than the length: any write would land outside it.
        EXPECT_EQ(AES_add_pkcs7Padding(buf, length), length);
        EXPECT_EQ(to_hex(buf, 16), std::string(32, 'e'));
    }
}

namespace {

// A result of 0 stands for both a refusal and a valid empty message; the names of the cases tell
// which is meant.
struct delete_case {
    const char *name;
    uint32_t length;
    std::vector<uint8_t> tail;  // the last bytes of the data; the rest is 0x41
    int32_t result;
};

class delete_padding : public testing::TestWithParam<delete_case> {};

}  // namespace

TEST_P(delete_padding, answers_the_unpadded_length_or_0) {
    const delete_case &c = GetParam();
    bytes data(c.length, 0x41);
    // Lays tail over the end of the 0x41 filler. The tail must not be longer than the length, or
    // the offset would wrap. The filler byte is no valid padding value, so the count of padding
    // bytes is exactly what the tail says.
    std::memcpy(data.data() + c.length - c.tail.size(), c.tail.data(), c.tail.size());
    bytes before = data;
    EXPECT_EQ(AES_delete_pkcs7Padding(data.data(), c.length), c.result) << c.name;
    EXPECT_EQ(data, before) << c.name << ": the data was changed";
}

// The last byte gives the count, and that many bytes must all equal it: 4 4 4 4 leaves 16 - 4 =
// 12, while 5 4 4 4 fails on the first of the four. Seventeen bytes of 0x11 agree with each other
// but exceed the block size. Lengths 15 and 17 end in a proper 0x01 and are refused for not being
// a multiple of 16.
INSTANTIATE_TEST_SUITE_P(
    paddings, delete_padding,
    testing::Values(delete_case{"four_04", 16, {4, 4, 4, 4}, 12},
                    delete_case{"one_differing_byte", 16, {5, 4, 4, 4}, 0},
                    delete_case{"whole_block_of_10_is_the_empty_message", 16, bytes(16, 0x10), 0},
                    delete_case{"one_01", 16, {0x01}, 15},
                    delete_case{"differing_first_pad_byte_of_16",
                                16,
                                {0x0f, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
                                 0x10, 0x10, 0x10, 0x10, 0x10},
                                0},
                    delete_case{"last_byte_00_is_refused", 16, {0x00}, 0},
                    delete_case{"seventeen_11_are_refused", 32, bytes(17, 0x11), 0},
                    delete_case{"last_byte_14_above_16_is_refused", 16, {0x14}, 0},
                    delete_case{"last_byte_ff_is_refused", 16, {0xff}, 0},
                    delete_case{"sixteen_10_in_256", 256, bytes(16, 0x10), 240},
                    delete_case{"sixteen_10_in_272", 272, bytes(16, 0x10), 256},
                    delete_case{"length_15_is_refused", 15, {0x01}, 0},
                    delete_case{"length_17_is_refused", 17, {0x01}, 0}),
    [](const testing::TestParamInfo<delete_case> &info) { return std::string(info.param.name); });

TEST(delete_padding_refusal, null_data_and_length_0_answer_0) {
    uint8_t block[16];
    std::memset(block, 0x10, sizeof block);
    EXPECT_EQ(AES_delete_pkcs7Padding(nullptr, 16), 0);
    EXPECT_EQ(AES_delete_pkcs7Padding(block, 0), 0);
}

TEST(delete_padding_refusal, every_last_byte_above_16_answers_0) {
    // The counter is an int because a uint8_t would wrap to 0 after 255 and the loop would not
    // end.
    for (int last = 17; last < 256; ++last) {
        bytes data(256, static_cast<uint8_t>(last));
        // All 256 bytes hold the same value, so the run of equal bytes is long enough for each
        // count tested and the limit of 16 alone has to refuse it. Without that limit, 200 would
        // answer 56 here, and -184 for the single block in the next check.
        ASSERT_EQ(AES_delete_pkcs7Padding(data.data(), 256), 0) << "last byte " << last;
        ASSERT_EQ(AES_delete_pkcs7Padding(data.data() + 240, 16), 0) << "last byte " << last;
    }
}

namespace {

struct encrypt_case {
    uint32_t length;
    int32_t result;
};

class padded_encrypt : public testing::TestWithParam<encrypt_case> {};

}  // namespace

TEST_P(padded_encrypt, answers_the_padded_length_and_writes_only_that) {
    const encrypt_case &c = GetParam();
    bytes m = message(c.length);
    // Two further blocks of sentinel behind the expected result catch an extra block as well as a
    // single stray byte.
    bytes out(static_cast<size_t>(c.result) + 32, sentinel);
    // Writable copies are passed so that the comparisons at the end can detect a call that
    // advances the iv or alters the key in the caller's memory.
    uint8_t key[16], iv[16];
    std::memcpy(key, test_key, 16);
    std::memcpy(iv, test_iv, 16);
    ASSERT_EQ(AES_CBC_Encrypt(m.data(), c.length, out.data(), key, iv), c.result);
    EXPECT_EQ(to_hex(out.data(), static_cast<size_t>(c.result)), to_hex(padded_cbc(m)));
    for (size_t i = static_cast<size_t>(c.result); i < out.size(); ++i)
        ASSERT_EQ(out[i], sentinel) << "byte " << i << " behind the result written";
    EXPECT_EQ(to_hex(key, 16), to_hex(test_key, 16)) << "key changed";
    EXPECT_EQ(to_hex(iv, 16), to_hex(test_iv, 16)) << "iv changed";
    EXPECT_EQ(m, message(c.length)) << "input changed";
}

TEST_P(padded_encrypt, decrypt_restores_the_message) {
    const encrypt_case &c = GetParam();
    bytes m = message(c.length);
    bytes ct(static_cast<size_t>(c.result));
    ASSERT_EQ(AES_CBC_Encrypt(m.data(), c.length, ct.data(), test_key, test_iv), c.result);
    bytes out(ct.size(), sentinel);
    EXPECT_EQ(
        AES_CBC_Decrypt(ct.data(), static_cast<uint32_t>(ct.size()), out.data(), test_key, test_iv),
        static_cast<int32_t>(c.length));
    EXPECT_EQ(to_hex(out.data(), c.length), to_hex(m));
    // The padding is decrypted along with the message and stays in the output; only the returned
    // length excludes it. For length 300, bytes 300 to 303 hold 4. The output buffer therefore
    // needs room for the whole ciphertext, not just the message.
    for (size_t i = c.length; i < out.size(); ++i)
        ASSERT_EQ(out[i], c.result - c.length) << "padding byte " << i << " not left in output";
}

TEST_P(padded_encrypt, in_place_equals_separate_buffers) {
    const encrypt_case &c = GetParam();
    bytes buf = message(c.length);
    // The buffer must grow to the padded length before the call, since the ciphertext is longer
    // than the message it replaces.
    buf.resize(static_cast<size_t>(c.result));
    ASSERT_EQ(AES_CBC_Encrypt(buf.data(), c.length, buf.data(), test_key, test_iv), c.result);
    EXPECT_EQ(to_hex(buf), to_hex(padded_cbc(message(c.length))));
    EXPECT_EQ(AES_CBC_Decrypt(buf.data(), static_cast<uint32_t>(buf.size()), buf.data(), test_key,
                              test_iv),
              static_cast<int32_t>(c.length));
    EXPECT_EQ(to_hex(buf.data(), c.length), to_hex(message(c.length)));
}

// Pairs of lengths sit on both sides of a block boundary: 239 pads to 240, while 240 takes a whole
// extra block to 256.
INSTANTIATE_TEST_SUITE_P(lengths, padded_encrypt,
                         testing::Values(encrypt_case{0, 16}, encrypt_case{15, 16},
                                         encrypt_case{16, 32}, encrypt_case{31, 32},
                                         encrypt_case{239, 240}, encrypt_case{240, 256},
                                         encrypt_case{300, 304}),
                         [](const testing::TestParamInfo<encrypt_case> &info) {
                             return "length_" + std::to_string(info.param.length);
                         });

// Both calls must start from test_iv. If the chaining value of the first call were kept, the
// second would encrypt the same 40 bytes differently.
TEST(padded_encrypt_calls, are_independent_of_each_other) {
    bytes m = message(40), a(48), b(48);
    AES_CBC_Encrypt(m.data(), 40, a.data(), test_key, test_iv);
    AES_CBC_Encrypt(m.data(), 40, b.data(), test_key, test_iv);
    EXPECT_EQ(to_hex(a), to_hex(b));
}

TEST(padded_encrypt_bound, length_whose_padded_length_does_not_fit_the_result_answers_0) {
    // 2^31 - 16 is the first length whose padded length exceeds 2^31 - 1; 2^32 - 16 is the
    // first whose padded length does not fit in 32 bits at all.
    for (uint32_t length : {0x7ffffff0u, 0x80000000u, 0xfffffff0u, 0xffffffffu}) {
        // Both buffers are one block long, far below the lengths passed, so the refusal has to
        // come before the input is read or the output written.
        uint8_t in[16] = {0}, out[16];
        std::memset(out, sentinel, sizeof out);
        EXPECT_EQ(AES_CBC_Encrypt(in, length, out, test_key, test_iv), 0) << "length " << length;
        EXPECT_EQ(to_hex(out, 16), std::string(32, 'e')) << "length " << length;
    }
}

TEST(padded_decrypt, length_20_decrypts_two_blocks_and_answers_0) {
    bytes ct = padded_cbc(message(20));  // 32 bytes
    // Room for two blocks although the length is 20, because the operation rounds up to 32 bytes.
    // The answer is still 0: a length that is not a multiple of 16 cannot carry valid padding.
    bytes out(32, 0);
    EXPECT_EQ(AES_CBC_Decrypt(ct.data(), 20, out.data(), test_key, test_iv), 0);
}

TEST(padded_decrypt, null_output_answers_0_and_reads_nothing) {
    EXPECT_EQ(AES_CBC_Decrypt(nullptr, 32, nullptr, test_key, test_iv), 0);
}

TEST(padded_decrypt, length_0_answers_0_and_writes_nothing) {
    uint8_t out[16];
    std::memset(out, sentinel, sizeof out);
    // The same buffer serves as input and output, so a single comparison covers both.
    EXPECT_EQ(AES_CBC_Decrypt(out, 0, out, test_key, test_iv), 0);
    EXPECT_EQ(to_hex(out, 16), std::string(32, 'e'));
}

TEST(padded_decrypt, plaintext_ending_above_16_answers_0_not_a_negative_length) {
    // One block whose plaintext ends in 0x14, as a wrong key or a forged frame gives.
    for (uint8_t last : {0x00, 0x11, 0x14, 0xff}) {
        uint8_t block[16] = {0};
        // The final byte is set by hand and the block encrypted without the padding step, which
        // gives a ciphertext that decrypts to a padding value of our choice. Subtracting 0x14 from
        // 16 would give -4, and 0x00 would pass as a message with no padding at all.
        block[15] = last;
        AES_cipher_ctx ctx;
        AES_init_ctx_iv(&ctx, test_key, test_iv);
        AES_CBC_encrypt_buffer(&ctx, block, 16);
        uint8_t out[16];
        EXPECT_EQ(AES_CBC_Decrypt(block, 16, out, test_key, test_iv), 0)
            << "last plaintext byte " << int(last);
        // Decryption happens before the padding is judged, so an answer of 0 does not mean that
        // the output is unchanged.
        EXPECT_EQ(out[15], last) << "the plaintext was not decrypted into output";
    }
}

TEST(no_padding_decrypt, answers_the_length_and_removes_nothing) {
    // A message of 16 bytes gets a full block of padding, so the result here must be 32 with the
    // sixteen 0x10 bytes still in place, where the padded variant would answer 16.
    bytes ct = padded_cbc(message(16));  // 32 bytes, the second block all 0x10
    bytes out(32, sentinel);
    EXPECT_EQ(AES_CBC_Decrypt_NoPadding(ct.data(), 32, out.data(), test_key, test_iv), 32);
    bytes expected = message(16);
    expected.resize(32, 0x10);
    EXPECT_EQ(to_hex(out), to_hex(expected));
}

TEST(no_padding_decrypt, length_0_answers_0_and_writes_nothing) {
    uint8_t in[16] = {0}, out[16];
    std::memset(out, sentinel, sizeof out);
    EXPECT_EQ(AES_CBC_Decrypt_NoPadding(in, 0, out, test_key, test_iv), 0);
    EXPECT_EQ(to_hex(out, 16), std::string(32, 'e'));
}

TEST(no_padding_decrypt, partial_last_block_is_completed_by_the_output_bytes_behind_it) {
    // The frame decoder's case: output zeroed before the call, a length that is not a
    // multiple of 16. The last block is the 4 input bytes followed by twelve zero bytes.
    bytes ct = padded_cbc(message(30));  // 32 bytes
    // Bytes 20 to 31 complete the second block and so influence its plaintext; they must be set
    // before the call for a repeatable result. The last 16 bytes lie beyond the two blocks and
    // must stay zero.
    bytes out(48, 0);
    EXPECT_EQ(AES_CBC_Decrypt_NoPadding(ct.data(), 20, out.data(), test_key, test_iv), 20);

    // Rebuilds the expected result by hand: the first 20 ciphertext bytes, then twelve zeros,
    // decrypted as two blocks through a context.
    bytes expected(32, 0);
    std::memcpy(expected.data(), ct.data(), 20);
    AES_cipher_ctx ctx;
    AES_init_ctx_iv(&ctx, test_key, test_iv);
    AES_CBC_decrypt_buffer(&ctx, expected.data(), 32);
    EXPECT_EQ(to_hex(out.data(), 32), to_hex(expected));
    // A CBC plaintext block depends on its own ciphertext block and the one before it, so the cut
    // in the second block leaves the first 16 bytes intact. The second block does not come out as
    // the message.
    EXPECT_EQ(to_hex(out.data(), 16), to_hex(message(16))) << "the whole first block";
    EXPECT_EQ(to_hex(out.data() + 32, 16), std::string(32, '0')) << "written past the block";
}

TEST(no_padding_decrypt, length_above_the_result_range_answers_0_and_writes_nothing) {
    uint8_t in[16] = {0}, out[16];
    std::memset(out, sentinel, sizeof out);
    // 0x80000000 is 2^31, the first length that the signed 32-bit result cannot express.
    EXPECT_EQ(AES_CBC_Decrypt_NoPadding(in, 0x80000000u, out, test_key, test_iv), 0);
    EXPECT_EQ(to_hex(out, 16), std::string(32, 'e'));
}

// The second call must begin again from test_iv; a chaining value kept from the first would change
// the first block of b. The comparison with the message stops at 47 because byte 47 is the one
// padding byte, 0x01, which this operation leaves in place.
TEST(no_padding_decrypt, frames_decrypted_in_turn_are_independent) {
    bytes ct = padded_cbc(message(47));  // 48 bytes
    bytes a(48), b(48);
    AES_CBC_Decrypt_NoPadding(ct.data(), 48, a.data(), test_key, test_iv);
    AES_CBC_Decrypt_NoPadding(ct.data(), 48, b.data(), test_key, test_iv);
    EXPECT_EQ(to_hex(a), to_hex(b));
    EXPECT_EQ(to_hex(a.data(), 47), to_hex(message(47)));
}
