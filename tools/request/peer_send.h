// A caster's writes to a client: the whole of what it gives, however the socket takes it.
// Plain code with no dependency; the caster program and the tests' loopback caster write
// with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zr_tools {

// Sends all size bytes of data on fd (a blocking socket), again after a send cut short or
// interrupted, without SIGPIPE. False once a send fails or takes nothing.
bool send_all(int fd, const uint8_t *data, size_t size);

// send_all of the text's bytes.
bool send_text(int fd, const std::string &text);

}  // namespace zr_tools
