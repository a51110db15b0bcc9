#include "crypto/cipher_key.h"

#include <pthread.h>

#include <cstring>

#include "key_default.h"

namespace zr {

namespace {

// The key, whether it is held, and the lock that makes every copy, store and hold one
// step: the application's thread may replace the key while no worker runs, the worker
// copies it at its start and at each login. The lock is held for a copy of 16 bytes, never
// across a call that can block.
pthread_mutex_t key_lock = PTHREAD_MUTEX_INITIALIZER;
uint8_t key_bytes[cipher_key_size] = ZRNTRIP_CIPHER_KEY_DEFAULT;
bool key_held = false;

}  // namespace

void cipher_key_copy(uint8_t out[cipher_key_size]) {
    pthread_mutex_lock(&key_lock);
    std::memcpy(out, key_bytes, cipher_key_size);
    pthread_mutex_unlock(&key_lock);
}

bool cipher_key_store(const uint8_t key[cipher_key_size]) {
    pthread_mutex_lock(&key_lock);
    const bool stored = !key_held;
    if (stored) std::memcpy(key_bytes, key, cipher_key_size);
    pthread_mutex_unlock(&key_lock);
    return stored;
}

void cipher_key_hold() {
    pthread_mutex_lock(&key_lock);
    key_held = true;
    pthread_mutex_unlock(&key_lock);
}

void cipher_key_release() {
    pthread_mutex_lock(&key_lock);
    key_held = false;
    pthread_mutex_unlock(&key_lock);
}

}  // namespace zr
