// An RTCM 3 reader of the tests' own, independent of tools/common/rtcm3: CRC-24Q bit by bit
// from the polynomial, fields read bit by bit, frames walked one after the other.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace zr_test {

using bytes = std::vector<uint8_t>;

// Shifts the message through a 24-bit register, highest bit of each byte first. The register
// starts at 0, so no bytes give 0.
inline uint32_t crc24q_bitwise(const uint8_t *data, size_t size) {
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            const uint32_t in = (data[i] >> bit) & 1u;
            const uint32_t top = (crc >> 23) & 1u;
            crc = (crc << 1) & 0xFFFFFF;
            // The polynomial's 25th bit is left out, as the mask above has already dropped the bit
            // it would cancel.
            if (top ^ in) crc ^= 0x864CFB;
        }
    }
    return crc;
}

// Position 0 is the highest bit of the first byte: 12 bits of 3E D0 give 0x3ED, 1005. Reading past
// the payload throws from at(), and width may be 64 at most.
inline uint64_t bits(const bytes &p, size_t pos, unsigned width) {
    uint64_t v = 0;
    for (size_t b = pos; b < pos + width; ++b) v = (v << 1) | ((p.at(b / 8) >> (7 - b % 8)) & 1u);
    return v;
}

// Two's complement: with the top bit set, 2^width is taken off, so four bits 1111 give 15 - 16 =
// -1. Width must be 1 to 62.
inline int64_t signed_bits(const bytes &p, size_t pos, unsigned width) {
    const uint64_t v = bits(p, pos, width);
    return (v >> (width - 1)) ? static_cast<int64_t>(v) - (int64_t{1} << width)
                              : static_cast<int64_t>(v);
}

struct plain_frame {
    uint16_t type;
    bytes payload;
};

// Walks frames that follow one another with nothing between them but zero fill; fails the
// calling test on any damage.
inline std::vector<plain_frame> split_frames(const bytes &stream) {
    std::vector<plain_frame> out;
    size_t at = 0;
    while (at < stream.size()) {
        if (stream[at] == 0) {
            ++at;
            continue;
        }
        EXPECT_EQ(stream[at], 0xD3) << "no preamble at " << at;
        // 6 is the three header bytes and the three of the CRC. EXPECT does not stop the walk, so
        // the break keeps the reads below inside the stream.
        if (stream[at] != 0xD3 || at + 6 > stream.size()) break;
        EXPECT_EQ(stream[at + 1] & 0xFC, 0) << "reserved bits at " << at;
        // Ten bits of payload length, at most 1023.
        const size_t len = ((stream[at + 1] & 3u) << 8) | stream[at + 2];
        EXPECT_LE(at + len + 6, stream.size());
        if (at + len + 6 > stream.size()) break;
        const uint32_t stated = (uint32_t{stream[at + 3 + len]} << 16) |
                                (uint32_t{stream[at + 4 + len]} << 8) | stream[at + 5 + len];
        // The CRC covers header and payload. A frame that fails it is still added to the result.
        EXPECT_EQ(crc24q_bitwise(&stream[at], len + 3), stated) << "CRC of the frame at " << at;
        bytes payload(stream.begin() + static_cast<long>(at + 3),
                      stream.begin() + static_cast<long>(at + 3 + len));
        // The type is the payload's first 12 bits, so a payload under two bytes makes bits throw.
        out.push_back({static_cast<uint16_t>(bits(payload, 0, 12)), payload});
        at += len + 6;
    }
    return out;
}

// "1005:2 1074:10", ascending types, as the tools print them.
inline std::string type_counts(const std::vector<plain_frame> &frames) {
    std::map<uint16_t, unsigned> counts;
    for (const auto &f : frames) ++counts[f.type];
    std::string out;
    for (const auto &[type, n] : counts)
        out += (out.empty() ? "" : " ") + std::to_string(type) + ":" + std::to_string(n);
    return out;
}

// A missing file and an empty one both give no bytes; callers that need the data test for that.
inline bytes read_file(const std::string &path) {
    bytes out;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    uint8_t chunk[65536];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
    std::fclose(f);
    return out;
}

}  // namespace zr_test
