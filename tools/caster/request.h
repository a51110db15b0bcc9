// The login request a client sends the caster, as the caster reads it: the request line,
// the headers, and the credential (user, then the password encrypted with the cipher key).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zr_tools {

struct login_request {
    std::string request_line;
    std::string mountpoint;  // the path without its '/'
    std::vector<std::pair<std::string, std::string>> headers;
    bool has_credential = false;       // a Basic credential that decodes to user ':' bytes
    std::string user;
    std::optional<std::string> password;  // decrypted; nothing when it does not decrypt
    std::string plain_password;           // the credential's bytes after the user's ':'


    // The value of a header (names compared without regard to case); empty when absent.
    std::string header(const std::string &name) const;
};

// Reads the request text (up to and including its blank line).
login_request parse_login_request(const std::string &text, const uint8_t key[16]);

// RFC 4648 Base64 with '=' fill; nothing for text that is not Base64.
std::optional<std::vector<uint8_t>> base64_decode(const std::string &text);

// Text with control characters and bytes above 0x7E shown as escapes, for the log.
std::string printable(const std::string &text);

}  // namespace zr_tools
