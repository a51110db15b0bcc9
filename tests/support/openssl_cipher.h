// The tests' one door to OpenSSL's cipher (libcrypto's EVP interface): the reference every
// test checks the library's own AES against, so that a fault in that AES cannot hide a fault
// elsewhere. Free of GoogleTest: the loopback caster and the fuzz target use it too.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace zr_test {

using bytes = std::vector<uint8_t>;
using key16 = std::array<uint8_t, 16>;

// One OpenSSL operation over the whole input, PKCS#7 padding only where asked for; nothing
// when OpenSSL refuses (a wrong padding on decryption, a partial block without padding).
inline std::optional<bytes> openssl_cipher(const EVP_CIPHER *cipher, bool encrypt, bool padding,
                                           const uint8_t *key, const uint8_t *iv, const uint8_t *in,
                                           size_t size) {
    struct ctx_free {
        void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
    };
    std::unique_ptr<EVP_CIPHER_CTX, ctx_free> c(EVP_CIPHER_CTX_new());
    bytes out(size + 32);
    int n = 0, tail = 0;
    if (c == nullptr ||
        EVP_CipherInit_ex(c.get(), cipher, nullptr, key, iv, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(c.get(), padding ? 1 : 0) != 1 ||
        EVP_CipherUpdate(c.get(), out.data(), &n, in, static_cast<int>(size)) != 1 ||
        EVP_CipherFinal_ex(c.get(), out.data() + n, &tail) != 1)
        return std::nullopt;
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

inline std::optional<bytes> openssl_cipher(const EVP_CIPHER *cipher, bool encrypt, bool padding,
                                           const uint8_t *key, const uint8_t *iv, const bytes &in) {
    return openssl_cipher(cipher, encrypt, padding, key, iv, in.data(), in.size());
}

// AES-128-CBC with the key as key and initialisation vector, as the login and the frames
// use it; whole blocks only, no padding (anything else gives no bytes).
inline bytes openssl_cbc(const key16 &key, const bytes &in, bool encrypt) {
    return openssl_cipher(EVP_aes_128_cbc(), encrypt, false, key.data(), key.data(), in)
        .value_or(bytes{});
}

}  // namespace zr_test
