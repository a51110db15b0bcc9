#include "crypto/cipher_key.h"

#include <atomic>

#include "key_default.h"

namespace zr {

namespace {

// The key is kept as four atomic words: the application's thread may replace it while no
// client runs and the worker reads it at each login and frame, and no reader may ever see
// a torn key.
std::atomic<uint32_t> key_words[cipher_key_size / 4] = {};
std::atomic<bool> key_set{false};
constexpr uint8_t key_default[cipher_key_size] = ZRNTRIP_CIPHER_KEY_DEFAULT;

uint32_t word_of(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

void cipher_key_copy(uint8_t out[cipher_key_size]) {
    if (!key_set.load(std::memory_order_acquire)) {
        for (int i = 0; i < cipher_key_size; ++i) out[i] = key_default[i];
        return;
    }
    for (int w = 0; w < cipher_key_size / 4; ++w) {
        uint32_t v = key_words[w].load(std::memory_order_relaxed);
        for (int b = 0; b < 4; ++b) out[w * 4 + b] = static_cast<uint8_t>(v >> (8 * b));
    }
}

void cipher_key_store(const uint8_t key[cipher_key_size]) {
    for (int w = 0; w < cipher_key_size / 4; ++w)
        key_words[w].store(word_of(key + w * 4), std::memory_order_relaxed);
    key_set.store(true, std::memory_order_release);
}

}  // namespace zr
