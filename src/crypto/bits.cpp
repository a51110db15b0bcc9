// The unsigned bit-field reader, most significant bit first.
#include <cstddef>

#include "zr_cipher.h"

/* see zr_cipher.h */
uint32_t getbitu(const uint8_t *buf, int32_t pos, int32_t width) {
    if (width <= 0 || pos < 0) return 0;
    // Of a field wider than 32 bits only its last 32 survive the shifting, so the bits in
    // front of them need not be read.
    int64_t first = static_cast<int64_t>(pos) + (width > 32 ? width - 32 : 0);
    int64_t last = static_cast<int64_t>(pos) + width - 1;
    uint64_t acc = 0;
    for (int64_t byte = first / 8; byte <= last / 8; ++byte)
        acc = acc << 8 | buf[static_cast<size_t>(byte)];
    acc >>= 7 - last % 8;
    int64_t bits = last - first + 1;
    return static_cast<uint32_t>(acc & ((uint64_t{1} << bits) - 1));
}
