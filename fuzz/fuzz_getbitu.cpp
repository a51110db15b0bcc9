// getbitu on buffers of arbitrary sizes at arbitrary positions and widths that stay within
// the buffer: no read outside it (it is exactly as large as the bits asked for need) and
// the value a bit-by-bit reading gives. Widths above 32 keep the last 32 bits.
//
// Input: 4 bytes of position, 1 of width, then the buffer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zr_cipher.h"

#include "fuzz_support.h"

const char zr_fuzz::target_name[] = "fuzz_getbitu";

namespace {

using zr_fuzz::fail;

uint32_t reference(const uint8_t *buf, int64_t pos, int64_t width) {
    uint32_t value = 0;
    for (int64_t k = pos; k < pos + width; ++k)
        value = value << 1 | ((buf[k / 8] >> (7 - k % 8)) & 1u);
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 6) return 0;
    uint32_t raw_pos = 0;
    std::memcpy(&raw_pos, data, 4);
    const int32_t raw_width = static_cast<int8_t>(data[4]);
    const size_t bytes = size - 5;
    const int64_t bits = static_cast<int64_t>(bytes) * 8;

    // Refused arguments answer 0 without reading: a null buffer shows a read.
    if (raw_width <= 0) {
        if (getbitu(nullptr, static_cast<int32_t>(raw_pos), raw_width) != 0)
            fail("width 0 or less", raw_width, 0);
        return 0;
    }
    if (static_cast<int32_t>(raw_pos) < 0) {
        if (getbitu(nullptr, static_cast<int32_t>(raw_pos), raw_width) != 0)
            fail("negative position", static_cast<int32_t>(raw_pos), raw_width);
        return 0;
    }
    const int64_t width = raw_width > bits ? bits : raw_width;
    const int64_t pos = static_cast<int64_t>(raw_pos) % (bits - width + 1);

    // The buffer ends with the byte that holds the field's last bit.
    const size_t used = static_cast<size_t>((pos + width + 7) / 8);
    const std::vector<uint8_t> buf(data + 5, data + 5 + used);
    const uint32_t got =
        getbitu(buf.data(), static_cast<int32_t>(pos), static_cast<int32_t>(width));
    const uint32_t want = reference(buf.data(), pos, width);
    if (got != want) fail("value differs", static_cast<long>(pos), static_cast<long>(width));
    return 0;
}
