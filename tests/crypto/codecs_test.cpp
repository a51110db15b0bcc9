// Base64 against RFC 4648 section 10 with the destination-size refusals, and getbitu on the
// listed fields and against a bit-by-bit reference on random buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "zr_cipher.h"

// Runs zr_codec_base64_encode and getbitu over fixed tables and checks both their results and
// stray memory accesses. The Base64 destinations start filled with '#', so a byte written beyond
// the stated size, or on a refusal, shows up in a comparison. Table rows reach the tests through
// value-parameterised suites, whose closing lambda names each test after its row. The getbitu part
// ends with random fields compared against a slow reader that takes one bit at a time.
TEST(base64_alphabet, is_the_rfc_4648_table_and_a_zero_byte) {
    EXPECT_EQ(sizeof base64_code, 65u);
    EXPECT_EQ(std::string(base64_code, 64),
              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    EXPECT_EQ(base64_code[64], '\0');
}

namespace {

struct base64_case {
    const char *source;
    const char *encoded;
};

// RFC 4648 section 10.
const base64_case rfc4648_vectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

class base64_rfc4648 : public testing::TestWithParam<base64_case> {};

const uint8_t *as_bytes(const char *s) { return reinterpret_cast<const uint8_t *>(s); }

}  // namespace

TEST_P(base64_rfc4648, exact_destination_size_gives_the_encoding) {
    const base64_case &c = GetParam();
    int32_t n = static_cast<int32_t>(std::strlen(c.source));
    // The size counts the terminating zero and the return value does not: "foob" encodes to 8
    // characters, so size is 9 and the call returns 8.
    size_t size = std::strlen(c.encoded) + 1;
    std::vector<char> dest(size + 4, '#');
    EXPECT_EQ(
        zr_codec_base64_encode(as_bytes(c.source), n, dest.data(), static_cast<uint32_t>(size)),
        static_cast<int32_t>(size - 1));
    EXPECT_STREQ(dest.data(), c.encoded) << "source \"" << c.source << "\"";
    EXPECT_EQ(std::string(dest.data() + size, 4), "####") << "written behind the zero";
}

TEST_P(base64_rfc4648, destination_one_byte_short_is_refused_untouched) {
    const base64_case &c = GetParam();
    int32_t n = static_cast<int32_t>(std::strlen(c.source));
    // No room for the zero here: "foo" needs 5 bytes and gets 4, and the empty source gets 0.
    uint32_t size = static_cast<uint32_t>(std::strlen(c.encoded));
    // One byte more than size keeps the vector non-empty for the empty source, so the refusal
    // there comes from the size and not from a null pointer.
    std::vector<char> dest(size + 1, '#');
    EXPECT_EQ(zr_codec_base64_encode(as_bytes(c.source), n, dest.data(), size), -1)
        << "size " << size << " for \"" << c.source << "\"";
    EXPECT_EQ(std::string(dest.data(), dest.size()), std::string(size + 1, '#'));
}

INSTANTIATE_TEST_SUITE_P(section_10, base64_rfc4648, testing::ValuesIn(rfc4648_vectors),
                         [](const testing::TestParamInfo<base64_case> &info) {
                             // GoogleTest does not accept an empty parameter name, so the empty
                             // source needs a name of its own.
                             return *info.param.source ? std::string(info.param.source)
                                                       : std::string("empty");
                         });

namespace {

struct refusal_case {
    const char *name;
    bool null_source;
    int32_t length;
    bool null_dest;
    uint32_t dest_size;
};

class base64_refusal : public testing::TestWithParam<refusal_case> {};

}  // namespace

TEST_P(base64_refusal, answers_minus_1_and_leaves_dest_untouched) {
    const refusal_case &c = GetParam();
    const uint8_t src[3] = {'a', 'b', 'c'};
    char dest[16];
    std::memset(dest, '#', sizeof dest);
    EXPECT_EQ(zr_codec_base64_encode(c.null_source ? nullptr : src, c.length,
                                     c.null_dest ? nullptr : dest, c.dest_size),
              -1)
        << c.name;
    EXPECT_EQ(std::string(dest, sizeof dest), std::string(sizeof dest, '#')) << c.name;
}

// The rows with length 0 require a refusal even when there is nothing to encode. Three bytes
// encode to 4 characters plus the zero, so size 4 is one short.
INSTANTIATE_TEST_SUITE_P(cases, base64_refusal,
                         testing::Values(refusal_case{"null_source_length_0", true, 0, false, 16},
                                         refusal_case{"null_source", true, 3, false, 16},
                                         refusal_case{"null_dest_length_0", false, 0, true, 16},
                                         refusal_case{"size_0_length_0", false, 0, false, 0},
                                         refusal_case{"size_0", false, 3, false, 0},
                                         refusal_case{"negative_length", false, -1, false, 16},
                                         refusal_case{"size_4_for_3_bytes", false, 3, false, 4}),
                         [](const testing::TestParamInfo<refusal_case> &info) {
                             return std::string(info.param.name);
                         });

// The accepted neighbour of size_0_length_0: one byte is enough for the empty encoding, and the
// result 0 is a length, distinct from -1.
TEST(base64_sizes, empty_source_into_size_1_writes_only_the_zero) {
    const uint8_t src[1] = {0};
    char dest[2] = {'#', '#'};
    EXPECT_EQ(zr_codec_base64_encode(src, 0, dest, 1), 0);
    EXPECT_EQ(dest[0], '\0');
    EXPECT_EQ(dest[1], '#');
}

namespace {

// pos counts bits from the top bit of buf[0], and the first bit of the field is its most
// significant.
struct bit_case {
    std::vector<uint8_t> buf;
    int32_t pos;
    int32_t width;
    uint32_t value;
};

class getbitu_fields : public testing::TestWithParam<bit_case> {};

}  // namespace

TEST_P(getbitu_fields, reads_the_listed_field) {
    const bit_case &c = GetParam();
    EXPECT_EQ(getbitu(c.buf.data(), c.pos, c.width), c.value)
        << "position " << c.pos << ", width " << c.width;
}

// 0xB3 is 10110011, so 5 bits from position 3 are 10011, which is 19. Fields wider than 32 bits
// keep their low 32: width 40 over FF 00 00 00 05 drops the FF and gives 5, and width 33 over 80
// 00 00 00 80 loses the first set bit and gives 1.
INSTANTIATE_TEST_SUITE_P(
    cases, getbitu_fields,
    testing::Values(bit_case{{0x4E, 0x4B, 0x01, 0x23}, 16, 16, 291},  // a frame's length
                    bit_case{{0xB3}, 3, 5, 19}, bit_case{{0xFF, 0, 0, 0, 5}, 0, 40, 5},
                    bit_case{{0xFF, 0, 0, 0, 5}, 0, 8, 255},
                    bit_case{{0xFF, 0, 0, 0, 5}, 4, 8, 240}, bit_case{{0xFF, 0, 0, 0, 5}, 36, 4, 5},
                    bit_case{{0x80, 0, 0, 0, 0x80}, 0, 33, 1},
                    bit_case{{0xDE, 0xAD, 0xBE, 0xEF, 0x5A}, 4, 32, 0xEADBEEF5u},
                    bit_case{{0xDE, 0xAD, 0xBE, 0xEF}, 0, 32, 0xDEADBEEFu},
                    bit_case{{0xFF}, 0, 0, 0}, bit_case{{0xFF}, 0, -1, 0},
                    bit_case{{0xFF}, -1, 4, 0}),
    [](const testing::TestParamInfo<bit_case> &info) {
        // A minus sign is not valid in a test name, so -1 becomes minus1.
        auto num = [](int32_t v) {
            return v < 0 ? "minus" + std::to_string(-v) : std::to_string(v);
        };
        return "pos_" + num(info.param.pos) + "_width_" + num(info.param.width) + "_" +
               std::to_string(info.index);
    });

TEST(getbitu_reads, no_byte_when_width_or_position_is_refused) {
    // The buffer is null, so the 0 has to be decided before any byte is read.
    EXPECT_EQ(getbitu(nullptr, 0, 0), 0u);
    EXPECT_EQ(getbitu(nullptr, 0, -5), 0u);
    EXPECT_EQ(getbitu(nullptr, -8, 8), 0u);
}

namespace {

// Bit by bit, the value held in 32 bits: bits shifted out of the top are lost.
uint32_t reference_getbitu(const std::vector<uint8_t> &buf, int32_t pos, int32_t width) {
    uint32_t v = 0;
    // k / 8 picks the byte and 7 - k % 8 the shift, so k = 0 is the top bit of the first byte.
    for (int32_t k = pos; k < pos + width; ++k)
        v = v << 1 | ((buf[static_cast<size_t>(k / 8)] >> (7 - k % 8)) & 1u);
    return v;
}

}  // namespace

TEST(getbitu_reference, random_fields_up_to_width_48_match_bit_by_bit_reading) {
    std::mt19937 rng(4648);
    for (int trial = 0; trial < 20000; ++trial) {
        int32_t pos = static_cast<int32_t>(rng() % 200);
        // Widths run from 1 to 48, so some exceed the 32 bits of the result. The buffer below is
        // rounded up to whole bytes: position 5 and width 12 give 24 / 8 = 3.
        int32_t width = static_cast<int32_t>(rng() % 48) + 1;
        // Exactly the bytes that hold the field, so a read beyond them is an overread.
        std::vector<uint8_t> buf(static_cast<size_t>((pos + width + 7) / 8));
        for (auto &b : buf) b = static_cast<uint8_t>(rng());
        ASSERT_EQ(getbitu(buf.data(), pos, width), reference_getbitu(buf, pos, width))
            << "position " << pos << ", width " << width << ", trial " << trial;
    }
}
