// Text that comes from the other end of a connection, made fit for one log line or one
// event reason: control bytes are written as escapes, so a peer's CR LF never ends the line
// it is quoted in and no terminal control reaches an application's log file.
#pragma once

#include <cstddef>

namespace zr {

// The most bytes text_escape writes for count input bytes, terminating zero included.
constexpr size_t text_escape_room(size_t count) { return 4 * count + 1; }

// Copies count bytes of in (zero bytes included) into out (capacity bytes, at least 1): CR
// as "\r", LF as "\n", every other byte below 0x20 and 0x7F as "\xNN" (two upper-case hex
// digits), all other bytes as they are. Stops before an escape or byte that would not fit;
// always terminated. Answers the length written.
size_t text_escape(const char *in, size_t count, char *out, size_t capacity);

}  // namespace zr
