#include "tools/caster/request.h"

#include <cctype>
#include <cstdio>

#include "zr_cipher.h"

namespace zr_tools {

namespace {

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool same_name(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

std::string login_request::header(const std::string &name) const {
    for (const auto &[key, value] : headers)
        if (same_name(key, name)) return value;
    return "";
}

std::optional<std::vector<uint8_t>> base64_decode(const std::string &text) {
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        int fill = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + static_cast<size_t>(k)];
            const bool last_group = i + 4 == text.size();
            if (c == '=' && last_group && k >= 2) {
                v[k] = 0;
                ++fill;
                continue;
            }
            if (fill > 0) return std::nullopt;  // data after '='
            v[k] = base64_value(c);
            if (v[k] < 0) return std::nullopt;
        }
        const uint32_t group = (static_cast<uint32_t>(v[0]) << 18) |
                               (static_cast<uint32_t>(v[1]) << 12) |
                               (static_cast<uint32_t>(v[2]) << 6) | static_cast<uint32_t>(v[3]);
        out.push_back(static_cast<uint8_t>(group >> 16));
        if (fill < 2) out.push_back(static_cast<uint8_t>(group >> 8));
        if (fill < 1) out.push_back(static_cast<uint8_t>(group));
    }
    return out;
}

std::string printable(const std::string &text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c <= 0x7E) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

login_request parse_login_request(const std::string &text, const uint8_t key[16]) {
    login_request r;
    size_t at = 0;
    bool first = true;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) break;
        if (first) {
            r.request_line = line;
            first = false;
            continue;
        }
        const size_t colon = line.find(':');
        std::string name = line.substr(0, colon);
        std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
        const size_t lead = value.find_first_not_of(' ');
        value = lead == std::string::npos ? "" : value.substr(lead);
        r.headers.emplace_back(name, value);
    }
    // "GET /MOUNT HTTP/1.1"
    if (r.request_line.compare(0, 5, "GET /") == 0) {
        const size_t space = r.request_line.find(' ', 5);
        r.mountpoint = r.request_line.substr(5, space == std::string::npos ? std::string::npos
                                                                          : space - 5);
    }
    const std::string auth = r.header("Authorization");
    if (auth.compare(0, 6, "Basic ") != 0) return r;
    const auto token = base64_decode(auth.substr(6));
    if (!token) return r;
    // The user name ends at the first ':'; the ciphertext after it may hold any byte.
    size_t colon = 0;
    while (colon < token->size() && (*token)[colon] != ':') ++colon;
    if (colon == token->size()) return r;
    r.has_credential = true;
    r.user.assign(token->begin(), token->begin() + static_cast<long>(colon));
    std::vector<uint8_t> cipher(token->begin() + static_cast<long>(colon) + 1, token->end());
    r.plain_password.assign(cipher.begin(), cipher.end());
    if (cipher.empty() || cipher.size() % 16 != 0 || cipher.size() > 64) return r;
    std::vector<uint8_t> plain(cipher.size());
    const int32_t n = AES_CBC_Decrypt(cipher.data(), static_cast<uint32_t>(cipher.size()),
                                      plain.data(), key, key);
    if (n > 0) r.password.emplace(plain.begin(), plain.begin() + n);
    return r;
}

}  // namespace zr_tools
