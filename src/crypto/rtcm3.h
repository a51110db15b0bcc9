// RTCM 3 frames in a byte stream: finding them, the CRC-24Q check and the message type.
//
// A frame is the preamble 0xD3, 6 reserved bits (zero), a 10-bit payload length, the
// payload (its first 12 bits are the message type) and a 24-bit CRC-24Q over everything
// before it. rtcm3_scan takes a stream in chunks of any size and reports every candidate
// frame once it is whole: a good one, or one whose CRC does not match (then only its
// preamble is dropped and the search goes on with the next byte, so a frame hidden behind a
// false preamble is still found). Bytes outside frames are counted, never reported.
//
// Plain functions on a caller-owned record: no allocation, no global state; any input is
// safe (the scanner never reads outside its record and the caller's chunk).
#pragma once

#include <stddef.h>
#include <stdint.h>

#define RTCM3_PREAMBLE 0xD3
#define RTCM3_MAX_PAYLOAD 1023
#define RTCM3_HEADER_SIZE 3
#define RTCM3_CRC_SIZE 3
#define RTCM3_MAX_FRAME (RTCM3_HEADER_SIZE + RTCM3_MAX_PAYLOAD + RTCM3_CRC_SIZE)

// CRC-24Q (polynomial 0x1864CFB, initial value 0) of length bytes.
uint32_t rtcm3_crc24q(const uint8_t *data, size_t length);

struct rtcm3_frame {
    const uint8_t *bytes;  // the whole frame, header to CRC; valid only during the report
    size_t size;           // header + payload + CRC
    const uint8_t *payload;
    size_t payload_size;
    uint16_t type;  // first 12 bits of the payload; 0 for a payload under 2 bytes
    bool crc_ok;
};

typedef void (*rtcm3_frame_fn)(const rtcm3_frame *frame, void *context);

struct rtcm3_scanner {
    uint8_t held[RTCM3_MAX_FRAME];  // the bytes from the current candidate's preamble on
    size_t fill;
    uint64_t outside;  // bytes that belonged to no good frame
};

void rtcm3_scanner_init(rtcm3_scanner *scanner);

// Feeds length bytes; report (when not null) is called for each candidate made whole.
void rtcm3_scan(rtcm3_scanner *scanner, const uint8_t *data, size_t length, rtcm3_frame_fn report,
                void *context);

// The unsigned field of width (1 .. 64) bits at bit pos of the payload, most significant bit
// first; 0 when the field does not lie wholly inside the payload.
uint64_t rtcm3_field(const uint8_t *payload, size_t payload_size, size_t pos, unsigned width);

// The same field read as two's complement.
int64_t rtcm3_signed_field(const uint8_t *payload, size_t payload_size, size_t pos, unsigned width);

// Observation messages (1001-1004, 1009-1012, MSM 1071-1137) carry a bit that says whether
// more observations of the same epoch follow. Answers 1 when this frame ends its epoch, 0
// when more follow, -1 for other messages (and for a payload too short to hold the bit).
int rtcm3_epoch_end(const rtcm3_frame *frame);
