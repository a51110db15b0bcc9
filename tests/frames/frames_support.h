// What the frame decoder's tests share: frames sealed with OpenSSL's libcrypto (so that a
// fault in the library's own cipher cannot hide a fault of the decoder), a recorder of the
// deliveries and of the decoder's log lines, and a fixture that installs both.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/frames.h"
#include "zr_platform.h"

namespace zr_test {

using bytes = std::vector<uint8_t>;
using key16 = std::array<uint8_t, 16>;

// The build-time key, as the build hands it to the tests (hex of its 16 characters).
inline key16 build_key() {
    const char *hex = ZR_TEST_CIPHER_KEY_HEX;
    key16 k{};
    for (size_t i = 0; i < k.size(); ++i) {
        unsigned v = 0;
        std::sscanf(hex + 2 * i, "%2x", &v);
        k[i] = static_cast<uint8_t>(v);
    }
    return k;
}

inline key16 key_of(const char (&text)[17]) {
    key16 k{};
    for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<uint8_t>(text[i]);
    return k;
}

// AES-128-CBC over whole blocks, no padding, key = iv, through OpenSSL's EVP interface.
inline bytes openssl_cbc(const key16 &key, const bytes &in, bool encrypt) {
    EXPECT_EQ(in.size() % 16, 0u) << "openssl_cbc takes whole blocks only";
    bytes out(in.size() + 16);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int n = 0, tail = 0;
    EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data(), key.data(), encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
    EVP_CipherFinal_ex(ctx, out.data() + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

// What the decoder must deliver for a payload of ciphertext: its CBC decryption, a partial
// last block decrypted as a whole block whose missing ciphertext bytes are zero, cut back
// to the payload's length.
inline bytes expected_plain(const key16 &key, const bytes &cipher) {
    bytes whole = cipher;
    whole.resize((cipher.size() + 15) / 16 * 16, 0);
    bytes plain = openssl_cbc(key, whole, false);
    plain.resize(cipher.size());
    return plain;
}

// The four header bytes for a payload length (any 16-bit value).
inline bytes header(uint32_t length) {
    return {0x4E, 0x4B, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
}

struct sealed {
    bytes frame;  // header and ciphertext as the caster sends them
    bytes plain;  // what the decoder must deliver for it
};

// A frame carrying text: the CBC ciphertext of text (zero-filled to whole blocks) cut to
// text's length. For a length that is a multiple of 16 the delivery is text itself; for any
// other the last block cannot carry text's bytes, and the delivery ends with what the
// decryption of the cut block gives (expected_plain).
inline sealed seal(const key16 &key, const bytes &text) {
    bytes whole = text;
    whole.resize((text.size() + 15) / 16 * 16, 0);
    bytes cipher = openssl_cbc(key, whole, true);
    cipher.resize(text.size());
    sealed s;
    s.frame = header(static_cast<uint32_t>(text.size()));
    s.frame.insert(s.frame.end(), cipher.begin(), cipher.end());
    s.plain = text.size() % 16 == 0 ? text : expected_plain(key, cipher);
    return s;
}

// Bytes of a fixed pattern, unlike for every length and start.
inline bytes pattern(size_t n, uint32_t start = 1) {
    bytes b(n);
    uint32_t x = start * 2654435761u + 1;
    for (auto &v : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = static_cast<uint8_t>(x);
    }
    return b;
}

inline bytes join(std::initializer_list<bytes> parts) {
    bytes all;
    for (const auto &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Deliveries and the decoder's log lines, gathered by plain functions as the library wants.
struct recorder {
    static std::vector<bytes> &deliveries() {
        static std::vector<bytes> d;
        return d;
    }
    static std::vector<std::string> &lines() {
        static std::vector<std::string> l;
        return l;
    }
    static void on_rtcm(const char *data, uint32_t length) {
        const auto *p = reinterpret_cast<const uint8_t *>(data);
        deliveries().emplace_back(p, p + length);
    }
    // Only the decoder's lines ("7xx [NTRIP] process_enc_rtcm..."): the client's start and
    // the log's own lines are not what these tests look at.
    static void on_log(const char *line, uint32_t length) {
        std::string s(line, length);
        if (s.find("] process_enc_rtcm") != std::string::npos) lines().push_back(s);
    }
    static void clear() {
        deliveries().clear();
        lines().clear();
    }
};

inline void feed(const bytes &b) {
    zr::process_enc_rtcm(b.data(), static_cast<int32_t>(b.size()));
}

inline std::string hex_head(const bytes &b, size_t n = 24) {
    std::string s;
    char part[4];
    for (size_t i = 0; i < b.size() && i < n; ++i) {
        std::snprintf(part, sizeof part, "%02X ", b[i]);
        s += part;
    }
    if (b.size() > n) s += "...";
    return s;
}

// A fresh decoder with the recorder as the application's callback and every log line on.
class frames_fixture : public ::testing::Test {
protected:
    void SetUp() override {
        zr::frames_reset();
        recorder::clear();
        zr::rtcm_callback().store(&recorder::on_rtcm);
        zr_ntrip_log_start(0, &recorder::on_log);
        recorder::clear();
    }
    void TearDown() override {
        zr_ntrip_log_stop();
        zr::rtcm_callback().store(nullptr);
    }
    static void expect_idle(const char *when) {
        zr::frames_view v = zr::frames_inspect();
        EXPECT_EQ(v.frame_fill, 0u) << "frame_fill " << when;
        EXPECT_EQ(v.rtcm_len, 0u) << "rtcm_len " << when;
    }
};

}  // namespace zr_test
