// How the library quotes a peer's text in a log line or an event reason: CR as "\r", LF as
// "\n", every other control byte (below 0x20, and 0x7F) as "\xNN", the rest as it is.
#pragma once

#include <cstdio>
#include <string>

namespace zr_test {

inline std::string escaped(const std::string &text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace zr_test
