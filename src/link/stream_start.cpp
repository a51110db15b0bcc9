#include "link/stream_start.h"

#include <pthread.h>

#include <atomic>
#include <cstring>

namespace zr {

namespace {

// A few slots, so that logins on contexts of the application's own (on threads of its own)
// do not take the library's client's bytes away; the oldest slot gives way to a new login.
constexpr size_t slot_count = 4;

struct kept_start {
    const ntrip_client *owner = nullptr;  // null: the slot is free
    int32_t sk = NTRIP_NO_SOCKET;         // the socket of the login that kept the bytes
    uint64_t age = 0;                     // order of the logins
    size_t count = 0;
    size_t taken = 0;
    uint8_t bytes[stream_start_capacity];
};

pthread_mutex_t slots_lock = PTHREAD_MUTEX_INITIALIZER;

// Holds slots_lock for a scope.
class slots_held {
  public:
    slots_held() { pthread_mutex_lock(&slots_lock); }
    ~slots_held() { pthread_mutex_unlock(&slots_lock); }
    slots_held(const slots_held &) = delete;
    slots_held &operator=(const slots_held &) = delete;
};
kept_start slots[slot_count];
uint64_t logins = 0;
// Slots in use: a receive of a context with nothing kept costs one load.
std::atomic<int> in_use{0};

kept_start *slot_of(const ntrip_client *client) {
    for (kept_start &s : slots)
        if (s.owner == client) return &s;
    return nullptr;
}

void release(kept_start *s) {
    s->owner = nullptr;
    s->count = 0;
    s->taken = 0;
    in_use.fetch_sub(1, std::memory_order_release);
}

}  // namespace

void stream_start_keep(const ntrip_client *client, const uint8_t *bytes, size_t count) {
    if (count > stream_start_capacity) count = stream_start_capacity;
    const slots_held hold;
    kept_start *s = slot_of(client);
    if (s == nullptr) {
        for (kept_start &free : slots)
            if (free.owner == nullptr) {
                s = &free;
                break;
            }
        if (s == nullptr) {
            s = &slots[0];
            for (kept_start &other : slots)
                if (other.age < s->age) s = &other;
        } else {
            in_use.fetch_add(1, std::memory_order_release);
        }
    }
    s->owner = client;
    s->sk = client->sk;
    s->age = ++logins;
    s->count = count;
    s->taken = 0;
    if (count > 0) std::memcpy(s->bytes, bytes, count);
}

void stream_start_drop(const ntrip_client *client) {
    if (in_use.load(std::memory_order_acquire) == 0) return;
    const slots_held hold;
    if (kept_start *s = slot_of(client)) release(s);
}

bool stream_start_take(const ntrip_client *client, char *buf, int32_t size, int32_t *received,
                       bool *new_login) {
    if (in_use.load(std::memory_order_acquire) == 0) return false;
    const slots_held hold;
    kept_start *s = slot_of(client);
    if (s == nullptr) return false;
    if (s->sk != client->sk) {
        // Kept for a socket the context no longer holds.
        release(s);
        return false;
    }
    if (s->taken == 0) *new_login = true;
    if (s->count == 0) {
        release(s);
        return false;
    }
    if (size <= 0) return false;
    size_t n = s->count - s->taken;
    if (n > static_cast<size_t>(size)) n = static_cast<size_t>(size);
    std::memcpy(buf, s->bytes + s->taken, n);
    s->taken += n;
    *received = static_cast<int32_t>(n);
    if (s->taken == s->count) release(s);
    return true;
}

}  // namespace zr
