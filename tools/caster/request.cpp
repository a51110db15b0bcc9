/*
 * Splits a login request into fields the server can compare, keeping the credential both as plain
 * bytes and decrypted, and escapes text for the log.
 */
#include "tools/caster/request.h"

#include <cstdio>
#include <vector>

#include "zr_cipher.h"

namespace zr_tools {

std::string printable(const std::string &text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c <= 0x7E) {
            out += static_cast<char>(c);
        } else {
            // A tab, for instance, is written as \x09.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

login_request parse_login_request(const std::string &text, const uint8_t key[16]) {
    login_request r;
    static_cast<caster_request &>(r) = parse_caster_request(text, request_rules::tolerant);
    if (!r.has_credential) return r;
    const std::vector<uint8_t> &cipher = r.password_ciphertext;
    r.plain_password.assign(cipher.begin(), cipher.end());
    // CBC needs whole 16-byte blocks, and four are the most taken here. Otherwise password stays
    // unset, which matches no expected password.
    if (cipher.empty() || cipher.size() % 16 != 0 || cipher.size() > 64) return r;
    std::vector<uint8_t> plain(cipher.size());
    const int32_t n = AES_CBC_Decrypt(cipher.data(), static_cast<uint32_t>(cipher.size()),
                                      plain.data(), key, key);
    if (n > 0) r.password.emplace(plain.begin(), plain.begin() + n);
    return r;
}

}  // namespace zr_tools
