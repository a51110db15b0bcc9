// How the bytes of a log line become the chars of the Java array handed to
// processErrorLogCallback: each byte, read as a signed 8-bit value, is sign-extended to 16
// bits, so 0x00-0x7F give U+0000-U+007F and 0x80-0xFF give U+FF80-U+FFFF (0xE4 gives
// U+FFE4). The arithmetic works on the byte's unsigned value, so it is the same whether plain
// char is signed (x86) or unsigned (ARM). Needs no JVM; the bridge and its tests share it.
#pragma once

#include <cstdint>

namespace zr::jni {

constexpr uint16_t widen_log_byte(unsigned char byte) {
    return byte < 0x80 ? static_cast<uint16_t>(byte) : static_cast<uint16_t>(0xFF00u | byte);
}

// Widens count bytes of line into out, which holds count 16-bit chars (jchar).
template <typename Char>
void widen_log_line(const char *line, uint32_t count, Char *out) {
    static_assert(sizeof(Char) == 2 && static_cast<Char>(-1) > 0, "a 16-bit unsigned char type");
    const auto *bytes = reinterpret_cast<const unsigned char *>(line);
    for (uint32_t i = 0; i < count; ++i) out[i] = static_cast<Char>(widen_log_byte(bytes[i]));
}

}  // namespace zr::jni
