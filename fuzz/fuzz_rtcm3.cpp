// The command-line client's RTCM 3 scanner on arbitrary streams cut into arbitrary chunks:
// no crash, no access outside the scanner's record and the chunk (each chunk is a buffer of
// exactly its size), and the same candidates, in the same order, as a plain one-pass
// reading of the whole stream by the frame rules; the bytes left held and counted outside
// agree too. Fields of every candidate are read at arbitrary positions and widths against a
// bit-by-bit reading, and the epoch test runs on each.
//
// Input: 8 bytes that seed the chunk sizes and the field positions, then the stream.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crypto/rtcm3.h"

#include "fuzz_support.h"

const char zr_fuzz::target_name[] = "fuzz_rtcm3";

namespace {

using zr_fuzz::fail;
using zr_fuzz::next;

struct candidate {
    std::vector<uint8_t> bytes;
    bool crc_ok;
    uint16_t type;
};

struct seen {
    std::vector<candidate> all;
    uint64_t seed;
};

uint64_t bits_of(const uint8_t *p, size_t pos, unsigned width) {
    uint64_t v = 0;
    for (size_t b = pos; b < pos + width; ++b) v = v << 1 | ((p[b / 8] >> (7 - b % 8)) & 1u);
    return v;
}

void on_frame(const rtcm3_frame *f, void *context) {
    auto *s = static_cast<seen *>(context);
    if (f->size != RTCM3_HEADER_SIZE + f->payload_size + RTCM3_CRC_SIZE ||
        f->size > RTCM3_MAX_FRAME)
        fail("frame size", f->size, f->payload_size);
    if (f->payload != f->bytes + RTCM3_HEADER_SIZE) fail("payload pointer", 0, 0);
    // Every byte of the report is read here, so a report outside the record shows.
    candidate c{std::vector<uint8_t>(f->bytes, f->bytes + f->size), f->crc_ok, f->type};
    const uint64_t r = next(s->seed);
    const unsigned width = static_cast<unsigned>(r % 65);
    const size_t bits = f->payload_size * 8;
    const size_t pos = bits > 0 ? (r >> 8) % (bits + 8) : 0;
    const uint64_t want =
        width == 0 || width > 64 || pos + width > bits ? 0 : bits_of(f->payload, pos, width);
    if (rtcm3_field(f->payload, f->payload_size, pos, width) != want) fail("field", pos, width);
    (void)rtcm3_signed_field(f->payload, f->payload_size, pos, width);
    const int end = rtcm3_epoch_end(f);
    if (end < -1 || end > 1) fail("epoch end", static_cast<size_t>(end), 0);
    s->all.push_back(std::move(c));
}

// The rules in one pass over the whole stream.
void reference(const uint8_t *d, size_t n, std::vector<candidate> &out, uint64_t &outside,
               size_t &held) {
    size_t i = 0;
    outside = 0;
    while (i < n) {
        if (d[i] != RTCM3_PREAMBLE) {
            ++i;
            ++outside;
            continue;
        }
        if (n - i < RTCM3_HEADER_SIZE) break;
        if ((d[i + 1] & 0xFC) != 0) {
            ++i;
            ++outside;
            continue;
        }
        const size_t payload = static_cast<size_t>((d[i + 1] & 3u) << 8 | d[i + 2]);
        const size_t size = RTCM3_HEADER_SIZE + payload + RTCM3_CRC_SIZE;
        if (n - i < size) break;
        const uint32_t stated =
            uint32_t{d[i + size - 3]} << 16 | uint32_t{d[i + size - 2]} << 8 | d[i + size - 1];
        const bool ok = rtcm3_crc24q(d + i, size - RTCM3_CRC_SIZE) == stated;
        const uint16_t type =
            payload >= 2 ? static_cast<uint16_t>(d[i + 3] << 4 | d[i + 4] >> 4) : 0;
        out.push_back(candidate{std::vector<uint8_t>(d + i, d + i + size), ok, type});
        if (ok) {
            i += size;
        } else {
            ++i;
            ++outside;
        }
    }
    held = n - i;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uint64_t seed = 0x2545F4914F6CDD1Du;
    const size_t head = size < 8 ? size : 8;
    for (size_t i = 0; i < head; ++i) seed = (seed << 8 | seed >> 56) ^ data[i];
    if (seed == 0) seed = 1;
    data += head;
    size -= head;

    static rtcm3_scanner scanner;
    rtcm3_scanner_init(&scanner);
    seen got{{}, seed};
    for (size_t at = 0; at < size;) {
        const uint64_t r = next(seed);
        size_t n = (r & 1) != 0 ? 1 + (r >> 8) % 16 : 1 + (r >> 8) % 3000;
        if (n > size - at) n = size - at;
        std::vector<uint8_t> chunk(data + at, data + at + n);
        // Some chunks go without a report: the scanner must not need one.
        rtcm3_scan(&scanner, chunk.data(), n, (r & 6) == 6 ? nullptr : &on_frame, &got);
        at += n;
    }

    // Again with the same chunks, a report at every one, compared with the reference.
    rtcm3_scanner_init(&scanner);
    got.all.clear();
    seed = got.seed;
    for (size_t at = 0; at < size;) {
        const uint64_t r = next(seed);
        size_t n = (r & 1) != 0 ? 1 + (r >> 8) % 16 : 1 + (r >> 8) % 3000;
        if (n > size - at) n = size - at;
        std::vector<uint8_t> chunk(data + at, data + at + n);
        rtcm3_scan(&scanner, chunk.data(), n, &on_frame, &got);
        at += n;
    }
    std::vector<candidate> want;
    uint64_t outside = 0;
    size_t held = 0;
    reference(data, size, want, outside, held);
    if (got.all.size() != want.size()) fail("number of candidates", got.all.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        if (got.all[i].bytes != want[i].bytes) fail("candidate bytes", i, want[i].bytes.size());
        if (got.all[i].crc_ok != want[i].crc_ok) fail("crc verdict", i, want[i].crc_ok);
        if (got.all[i].type != want[i].type) fail("message type", i, want[i].type);
    }
    if (scanner.outside != outside) fail("bytes outside frames", scanner.outside, outside);
    if (scanner.fill != held) fail("bytes held", scanner.fill, held);
    return 0;
}
