// Arbitrary byte streams, cut into arbitrary chunks, through the frame decoder next to the
// byte-by-byte model: no crash, no access outside the buffers (the sanitizers watch), every
// delivery exactly the frame the model completes, decrypted by OpenSSL under the build's key
// (sealed_frame.h), no longer than the longest payload, and the same state after every chunk.
//
// Input: 8 bytes that seed the chunk sizes and the resets between chunks, then the stream.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "build_key.h"
#include "client/frames.h"
#include "frame_model.h"
#include "sealed_frame.h"
#include "zr_platform.h"

#include "fuzz_support.h"

const char zr_fuzz::target_name[] = "fuzz_frames";

namespace {

std::vector<std::vector<uint8_t>> deliveries;
const zr_test::key16 key = zr_test::build_key();
// The target's own decoder, started under the build's key with deliveries as its target.
zr::frame_decoder decoder;

void on_frame(void *target, const uint8_t *data, uint32_t length) {
    static_cast<std::vector<std::vector<uint8_t>> *>(target)->emplace_back(data, data + length);
}

void on_log(const char *, uint32_t) {}

using zr_fuzz::fail;
using zr_fuzz::next;

size_t chunk_size(uint64_t r) {
    switch (r & 3) {
    case 0: return 1 + (r >> 8) % 8;
    case 1: return 1 + (r >> 8) % 64;
    case 2: return 1 + (r >> 8) % 1024;
    default: return 1 + (r >> 8) % 20480;
    }
}

void compare(const zr_test::frame_model &model, bool held_bytes) {
    if (deliveries.size() != model.completed.size())
        fail("number of deliveries", deliveries.size(), model.completed.size());
    for (size_t i = 0; i < deliveries.size(); ++i) {
        if (deliveries[i].size() > zr_test::frame_max_payload)
            fail("delivery longer than the longest payload", i, deliveries[i].size());
        if (deliveries[i] != zr_test::frame_delivery(key, model.completed[i]))
            fail("delivery differs", i, deliveries[i].size());
    }
    if (decoder.frame_fill != model.fill) fail("frame_fill", decoder.frame_fill, model.fill);
    if (decoder.rtcm_len != model.len) fail("rtcm_len", decoder.rtcm_len, model.len);
    if (held_bytes && std::memcmp(decoder.frame_buf, model.buf.data(), decoder.frame_fill) != 0)
        fail("bytes held", decoder.frame_fill, 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    uint8_t k[zr::cipher_key_size];
    std::memcpy(k, key.data(), sizeof k);
    decoder.start(k, &on_frame, &deliveries);
    // Every line is formatted, so the log's path is fuzzed too; nothing is kept.
    zr_ntrip_log_start(0, &on_log);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uint64_t seed = 0x9E3779B97F4A7C15u;
    size_t head = size < 8 ? size : 8;
    for (size_t i = 0; i < head; ++i) seed = (seed << 8 | seed >> 56) ^ data[i];
    if (seed == 0) seed = 1;
    data += head;
    size -= head;

    static zr_test::frame_model model;
    model.keep_log = false;
    model.reset();
    decoder.reset();

    for (size_t at = 0; at < size;) {
        const uint64_t r = next(seed);
        if ((r >> 40) % 32 == 0) {
            decoder.reset();
            model.reset();
        }
        size_t n = chunk_size(r);
        if (n > size - at) n = size - at;
        // The decoder sees the chunk in a buffer of exactly its size, so a read past the
        // chunk is caught.
        std::vector<uint8_t> chunk(data + at, data + at + n);
        deliveries.clear();
        model.completed.clear();
        decoder.feed(chunk.data(), static_cast<int32_t>(n));
        model.feed(chunk.data(), static_cast<int32_t>(n));
        at += n;
        // The bytes held are compared once per input: after every chunk they would cost
        // up to 20480 bytes a time.
        compare(model, at == size);
    }
    return 0;
}
