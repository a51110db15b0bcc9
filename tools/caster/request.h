// The login request as the caster program takes it: read under the tolerant rules (clients
// of any make), with the password decrypted by the cipher key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/request/caster_request.h"

namespace zr_tools {

struct login_request : caster_request {
    std::optional<std::string> password;  // decrypted; nothing when it does not decrypt
    std::string plain_password;           // the credential's bytes after the user's ':'
};

// Reads the request text (up to and including its blank line).
login_request parse_login_request(const std::string &text, const uint8_t key[16]);

// Text with control characters and bytes above 0x7E shown as escapes, for the log.
std::string printable(const std::string &text);

}  // namespace zr_tools
