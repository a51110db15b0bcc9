// Base64 (RFC 4648, standard alphabet, '=' fill, no line breaks).
#include "zr_cipher.h"

/* see zr_cipher.h */
const char base64_code[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

/* see zr_cipher.h */
int32_t zr_codec_base64_encode(const uint8_t *source, int32_t length, char *dest,
                               uint32_t dest_size) {
    if (source == nullptr || dest == nullptr || dest_size == 0 || length < 0) return -1;
    uint64_t needed = (static_cast<uint64_t>(length) + 2) / 3 * 4 + 1;
    if (dest_size < needed) return -1;

    char *out = dest;
    int32_t i = 0;
    for (; length - i >= 3; i += 3) {
        uint32_t b0 = source[i], b1 = source[i + 1], b2 = source[i + 2];
        *out++ = base64_code[b0 >> 2];
        *out++ = base64_code[((b0 & 0x03) << 4) | (b1 >> 4)];
        *out++ = base64_code[((b1 & 0x0f) << 2) | (b2 >> 6)];
        *out++ = base64_code[b2 & 0x3f];
    }
    if (length - i == 1) {
        uint32_t b0 = source[i];
        *out++ = base64_code[b0 >> 2];
        *out++ = base64_code[(b0 & 0x03) << 4];
        *out++ = '=';
        *out++ = '=';
    } else if (length - i == 2) {
        uint32_t b0 = source[i], b1 = source[i + 1];
        *out++ = base64_code[b0 >> 2];
        *out++ = base64_code[((b0 & 0x03) << 4) | (b1 >> 4)];
        *out++ = base64_code[(b1 & 0x0f) << 2];
        *out++ = '=';
    }
    *out = '\0';
    return static_cast<int32_t>(out - dest);
}
