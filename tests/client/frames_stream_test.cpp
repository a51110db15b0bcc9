// Long streams: real RTCM 3 captures sealed into frames and fed in random chunks, and random
// streams of frames, garbage and cut frames compared with the byte-by-byte model.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "frame_model.h"
#include "frames_support.h"

namespace {

using namespace zr_test;

uint32_t pick(std::mt19937 &rng, uint32_t lo, uint32_t hi) {
    return std::uniform_int_distribution<uint32_t>(lo, hi)(rng);
}

// Chunk sizes as a receive may return them: mostly small or middling, some up to the
// receive buffer's 20480 bytes.
size_t chunk_size(std::mt19937 &rng) {
    uint32_t kind = pick(rng, 0, 9);
    if (kind < 4) return pick(rng, 1, 16);
    if (kind < 8) return pick(rng, 17, 2000);
    return pick(rng, 2001, 20480);
}

void feed_in_chunks(zr::frame_decoder &d, const bytes &stream, std::mt19937 &rng) {
    for (size_t at = 0; at < stream.size();) {
        size_t n = std::min(chunk_size(rng), stream.size() - at);
        d.feed(stream.data() + at, static_cast<int32_t>(n));
        at += n;
    }
}

bytes read_file(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every capture, cut into frames of varied lengths, sealed and fed in random chunks, comes
// out byte for byte. A payload whose length is not a multiple of 16 cannot carry chosen
// bytes in its last block (see seal), so every frame but a capture's last has a length of
// whole blocks, 16 to 20464; the last frame takes the rest, and only its partial block, if
// any, ends in what the zero-filled decryption gives.
TEST_F(frames_fixture, real_captures_come_out_byte_for_byte) {
    const std::filesystem::path dir = std::filesystem::path(ZR_SHARED_DATA_DIR) / "rtcm3";
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no captures at " << dir;
    std::vector<std::filesystem::path> files;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file() && e.path().filename() != "README.md") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    if (files.empty()) GTEST_SKIP() << "no captures in " << dir;

    const key16 key = build_key();
    std::mt19937 rng(20241118);
    for (const auto &path : files) {
        SCOPED_TRACE(path.filename().string());
        const bytes capture = read_file(path);
        ASSERT_FALSE(capture.empty());
        bytes stream;
        bytes expected;
        size_t frames = 0;
        for (size_t at = 0; at < capture.size(); ++frames) {
            size_t n = pick(rng, 0, 9) < 8 ? 16 * pick(rng, 1, 64) : 16 * pick(rng, 65, 1279);
            n = std::min(n, capture.size() - at);
            const sealed s = seal(key, bytes(capture.begin() + static_cast<long>(at),
                                             capture.begin() + static_cast<long>(at + n)));
            stream.insert(stream.end(), s.frame.begin(), s.frame.end());
            expected.insert(expected.end(), s.plain.begin(), s.plain.end());
            at += n;
        }
        clear();
        feed_in_chunks(*decoder.state, stream, rng);

        bytes got;
        for (const auto &d : deliveries()) got.insert(got.end(), d.begin(), d.end());
        EXPECT_EQ(deliveries().size(), frames) << "one delivery per frame";
        ASSERT_EQ(got.size(), capture.size()) << "bytes delivered";
        const size_t exact = capture.size() - capture.size() % 16;
        const auto diff =
            std::mismatch(got.begin(), got.begin() + static_cast<long>(exact), capture.begin());
        EXPECT_EQ(diff.first, got.begin() + static_cast<long>(exact))
            << "first differing byte at offset " << (diff.first - got.begin());
        EXPECT_TRUE(std::equal(got.begin() + static_cast<long>(exact), got.end(),
                               expected.begin() + static_cast<long>(exact)))
            << "the capture's last partial block";
        expect_idle("after the capture");
    }
}

// A random stream: frames of every kind of length (0x4E in the field, zero, above 20476,
// the edges), garbage rich in "N", "K" and zeros, frames cut short; some chunk boundaries
// also reset the decoder, as a new login does.
bytes random_stream(std::mt19937 &rng, size_t target) {
    bytes s;
    const uint8_t alphabet[] = {0x4E, 0x4B, 0x00, 0x4E, 0x01, 0x20, 0xFF, 0x4E};
    while (s.size() < target) {
        uint32_t kind = pick(rng, 0, 99);
        if (kind < 10) {
            uint32_t n = pick(rng, 0, 12);
            for (uint32_t i = 0; i < n; ++i)
                s.push_back(pick(rng, 0, 1) ? alphabet[pick(rng, 0, 7)]
                                            : static_cast<uint8_t>(pick(rng, 0, 255)));
            continue;
        }
        uint32_t len;
        if (kind < 75) len = pick(rng, 1, 300);
        else if (kind < 85) len = pick(rng, 301, 4000);
        else if (kind < 87) len = pick(rng, 4001, frame_max_payload);
        else if (kind < 89)
            len = std::array<uint32_t, 5>{16, frame_max_payload - 12, frame_max_payload - 1,
                                          frame_max_payload, 1}[pick(rng, 0, 4)];
        else if (kind < 94)
            len = std::array<uint32_t, 5>{78, 334, 590, 19968, 20046}[pick(rng, 0, 4)];
        else if (kind < 99) len = 0;
        else len = pick(rng, frame_max_payload + 1, 22000);
        bytes h = frame_header(len);
        s.insert(s.end(), h.begin(), h.end());
        uint32_t body = len;
        if (pick(rng, 0, 59) == 0) body = pick(rng, 0, len);  // cut short
        for (uint32_t i = 0; i < body; ++i) s.push_back(static_cast<uint8_t>(rng()));
    }
    return s;
}

TEST_F(frames_fixture, random_streams_match_the_byte_by_byte_model) {
    const key16 key = build_key();
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const bytes stream = random_stream(rng, 400000);
        zr::frame_decoder &d = *decoder.state;
        d.reset();
        clear();
        frame_model model;
        for (size_t at = 0; at < stream.size();) {
            if (pick(rng, 0, 49) == 0) {
                d.reset();
                model.reset();
            }
            size_t n = std::min(chunk_size(rng), stream.size() - at);
            d.feed(stream.data() + at, static_cast<int32_t>(n));
            model.feed(stream.data() + at, static_cast<int32_t>(n));
            at += n;
        }

        const auto &got = deliveries();
        ASSERT_EQ(got.size(), model.completed.size()) << "number of deliveries";
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i], frame_delivery(key, model.completed[i]))
                << "delivery " << i << " of " << got.size() << ", " << got[i].size() << " bytes";
        }
        const auto &logged = lines();
        ASSERT_EQ(logged.size(), model.log.size()) << "number of log lines";
        for (size_t i = 0; i < logged.size(); ++i)
            ASSERT_EQ(logged[i], model.log[i]) << "log line " << i;

        EXPECT_EQ(d.frame_fill, model.fill) << "frame_fill at the end";
        EXPECT_EQ(d.rtcm_len, model.len) << "rtcm_len at the end";
        EXPECT_TRUE(std::equal(d.frame_buf, d.frame_buf + std::min(d.frame_fill, model.fill),
                               model.buf.begin()))
            << "bytes held at the end";
        // A cut frame or a length above 20476 throws the decoder off for tens of kilobytes,
        // as the rules have it; most frames still come through.
        EXPECT_GT(got.size(), 20u) << "the stream should hold whole frames";
    }
}

}  // namespace
