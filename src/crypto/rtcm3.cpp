#include "crypto/rtcm3.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr uint32_t crc24q_poly = 0x1864CFB;

constexpr std::array<uint32_t, 256> make_crc_table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i << 16;
        for (int bit = 0; bit < 8; ++bit) {
            crc <<= 1;
            if (crc & 0x1000000) crc ^= crc24q_poly;
        }
        table[i] = crc & 0xFFFFFF;
    }
    return table;
}

constexpr std::array<uint32_t, 256> crc_table = make_crc_table();

size_t payload_size_of(const uint8_t *header) {
    return static_cast<size_t>(((header[1] & 0x03u) << 8) | header[2]);
}

// Reports the candidate at held[start] (whole), answers how many bytes it used up.
size_t report_candidate(rtcm3_scanner *s, size_t start, size_t frame_size, rtcm3_frame_fn report,
                        void *context) {
    const uint8_t *bytes = s->held + start;
    const size_t payload_size = frame_size - RTCM3_HEADER_SIZE - RTCM3_CRC_SIZE;
    const uint8_t *crc = bytes + RTCM3_HEADER_SIZE + payload_size;
    const uint32_t stated = (uint32_t{crc[0]} << 16) | (uint32_t{crc[1]} << 8) | crc[2];
    rtcm3_frame frame{};
    frame.bytes = bytes;
    frame.size = frame_size;
    frame.payload = bytes + RTCM3_HEADER_SIZE;
    frame.payload_size = payload_size;
    frame.type = static_cast<uint16_t>(rtcm3_field(frame.payload, payload_size, 0, 12));
    frame.crc_ok = rtcm3_crc24q(bytes, RTCM3_HEADER_SIZE + payload_size) == stated;
    if (report) report(&frame, context);
    if (frame.crc_ok) return frame_size;
    ++s->outside;  // the false preamble; the search resumes right behind it
    return 1;
}

}  // namespace

uint32_t rtcm3_crc24q(const uint8_t *data, size_t length) {
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i)
        crc = ((crc << 8) & 0xFFFFFF) ^ crc_table[((crc >> 16) ^ data[i]) & 0xFF];
    return crc;
}

void rtcm3_scanner_init(rtcm3_scanner *scanner) { std::memset(scanner, 0, sizeof *scanner); }

void rtcm3_scan(rtcm3_scanner *s, const uint8_t *data, size_t length, rtcm3_frame_fn report,
                void *context) {
    while (length > 0) {
        const size_t take = std::min(length, sizeof s->held - s->fill);
        std::memcpy(s->held + s->fill, data, take);
        s->fill += take;
        data += take;
        length -= take;

        size_t start = 0;
        while (start < s->fill) {
            if (s->held[start] != RTCM3_PREAMBLE) {
                ++start;
                ++s->outside;
                continue;
            }
            if (s->fill - start < RTCM3_HEADER_SIZE) break;
            if ((s->held[start + 1] & 0xFC) != 0) {  // reserved bits set: no frame here
                ++start;
                ++s->outside;
                continue;
            }
            const size_t frame_size =
                RTCM3_HEADER_SIZE + payload_size_of(s->held + start) + RTCM3_CRC_SIZE;
            if (s->fill - start < frame_size) break;
            start += report_candidate(s, start, frame_size, report, context);
        }
        // What is left is the start of a candidate, shorter than any frame: it always
        // leaves room for the next bytes.
        std::memmove(s->held, s->held + start, s->fill - start);
        s->fill -= start;
    }
}

uint64_t rtcm3_field(const uint8_t *payload, size_t payload_size, size_t pos, unsigned width) {
    if (width == 0 || width > 64 || pos + width > payload_size * 8) return 0;
    uint64_t value = 0;
    for (size_t bit = pos; bit < pos + width; ++bit)
        value = (value << 1) | ((payload[bit / 8] >> (7 - bit % 8)) & 1u);
    return value;
}

int64_t rtcm3_signed_field(const uint8_t *payload, size_t payload_size, size_t pos,
                           unsigned width) {
    const uint64_t value = rtcm3_field(payload, payload_size, pos, width);
    if (width == 0 || width >= 64) return static_cast<int64_t>(value);
    const uint64_t sign = uint64_t{1} << (width - 1);
    return static_cast<int64_t>(value ^ sign) - static_cast<int64_t>(sign);
}

int rtcm3_epoch_end(const rtcm3_frame *frame) {
    const unsigned type = frame->type;
    size_t bit = 0;
    if ((type >= 1001 && type <= 1004))
        bit = 12 + 12 + 30;  // type, station, GPS time of week: the synchronous flag
    else if (type >= 1009 && type <= 1012) bit = 12 + 12 + 27;  // GLONASS epoch time is 27 bits
    else if (type >= 1071 && type <= 1137 && type % 10 >= 1 && type % 10 <= 7)
        bit = 12 + 12 + 30;  // MSM: the multiple message bit
    else return -1;
    if (bit + 1 > frame->payload_size * 8) return -1;
    return rtcm3_field(frame->payload, frame->payload_size, bit, 1) == 0 ? 1 : 0;
}
