#include "platform/text_escape.h"

namespace zr {

size_t text_escape(const char *in, size_t count, char *out, size_t capacity) {
    static constexpr char hex[] = "0123456789ABCDEF";
    if (capacity == 0) return 0;
    size_t n = 0;
    for (size_t i = 0; i < count; ++i) {
        const auto c = static_cast<unsigned char>(in[i]);
        char escaped[4];
        size_t len = 0;
        if (c == '\r' || c == '\n') {
            escaped[len++] = '\\';
            escaped[len++] = c == '\r' ? 'r' : 'n';
        } else if (c < 0x20 || c == 0x7F) {
            escaped[len++] = '\\';
            escaped[len++] = 'x';
            escaped[len++] = hex[c >> 4];
            escaped[len++] = hex[c & 0x0F];
        } else {
            escaped[len++] = static_cast<char>(c);
        }
        if (n + len + 1 > capacity) break;
        for (size_t k = 0; k < len; ++k) out[n++] = escaped[k];
    }
    out[n] = '\0';
    return n;
}

}  // namespace zr
