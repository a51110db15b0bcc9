#include "link/stream_start.h"

#include <pthread.h>

#include <atomic>
#include <cstring>

namespace zr {

namespace {

// A character of a header line's name (the token characters of HTTP).
bool is_name_char(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

}  // namespace

void stream_start_filter::begin() {
    phase_ = phase::acceptance_line;
    skipped_ = 0;
    held_ = 0;
    count_ = 0;
    taken_ = 0;
}

void stream_start_filter::reset() {
    phase_ = phase::stream;
    skipped_ = 0;
    held_ = 0;
    count_ = 0;
    taken_ = 0;
}

void stream_start_filter::let_through(const uint8_t *bytes, size_t count) {
    // Held bytes never pass header_text_limit, so a chunk always fits behind them.
    const size_t room = sizeof bytes_ - count_;
    if (count > room) count = room;
    std::memcpy(bytes_ + count_, bytes, count);
    count_ += count;
}

void stream_start_filter::hold(uint8_t byte) {
    bytes_[count_ + held_] = byte;
    ++held_;
}

void stream_start_filter::start_stream() {
    count_ += held_;
    held_ = 0;
    phase_ = phase::stream;
}

void stream_start_filter::release_held() {
    if (filtering()) start_stream();
}

void stream_start_filter::feed(const uint8_t *bytes, size_t count) {
    // The held line lies behind the kept bytes; once those are taken it moves to the front.
    if (taken_ == count_ && count_ > 0) {
        std::memmove(bytes_, bytes_ + count_, held_);
        count_ = taken_ = 0;
    }
    size_t i = 0;
    while (i < count) {
        if (phase_ == phase::stream) {
            let_through(bytes + i, count - i);
            return;
        }
        if (skipped_ == header_text_limit) {
            // As much header text as any caster writes: what follows is the stream.
            start_stream();
            continue;
        }
        const uint8_t c = bytes[i];
        switch (phase_) {
        case phase::acceptance_line:
            // The rest of the acceptance line is text through its line feed; a byte that no
            // line of text holds (a frame's length or ciphertext) shows the stream began
            // right after "ICY 200 OK", with the bytes held so far.
            if (c == '\n') {
                held_ = 0;
                phase_ = phase::line_start;
            } else if (held_ == 1 && bytes_[count_] == 'N' && c == 'K') {
                start_stream();
                continue;
            } else if (c == '\t' || c == '\r' || (c >= 0x20 && c < 0x7F)) {
                hold(c);
            } else {
                start_stream();
                continue;
            }
            break;
        case phase::value:
            if (c == '\n') phase_ = phase::line_start;
            break;
        case phase::line_start:
            if (c == '\n') {
                phase_ = phase::stream;  // a blank line: the stream follows it
            } else if (c == '\r') {
                hold(c);
                phase_ = phase::blank_line;
            } else if (is_name_char(c)) {
                hold(c);
                phase_ = phase::name;
            } else {
                start_stream();  // the byte is the stream's first
                continue;
            }
            break;
        case phase::blank_line:
            if (c != '\n') {
                start_stream();  // a CR that ends no blank line is the stream's
                continue;
            }
            held_ = 0;
            phase_ = phase::stream;
            break;
        case phase::name:
            // A frame's "N", "K" never begins a header line, whatever its length bytes read as.
            if (held_ == 1 && bytes_[count_] == 'N' && c == 'K') {
                start_stream();
                continue;
            }
            if (c == ':') {
                held_ = 0;
                phase_ = phase::value;
            } else if (is_name_char(c)) {
                hold(c);
            } else {
                start_stream();  // no header line: the line is the stream's
                continue;
            }
            break;
        case phase::stream: break;
        }
        ++skipped_;
        ++i;
    }
}

size_t stream_start_filter::take(uint8_t *out, size_t size) {
    size_t n = count_ - taken_;
    if (n > size) n = size;
    std::memcpy(out, bytes_ + taken_, n);
    taken_ += n;
    if (taken_ == count_ && held_ == 0) count_ = taken_ = 0;
    return n;
}

namespace {

// A few slots, so that logins on contexts of the application's own (on threads of its own)
// do not take the library's client's bytes away; the oldest slot gives way to a new login.
constexpr size_t slot_count = 4;

struct kept_start {
    const ntrip_client *owner = nullptr;  // null: the slot is free
    int32_t sk = NTRIP_NO_SOCKET;         // the socket of the login that kept the bytes
    uint64_t age = 0;                     // order of the logins
    bool announced = false;               // a receive has learnt of the new login
    stream_start_filter filter;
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
    s->filter.reset();
    in_use.fetch_sub(1, std::memory_order_release);
}

// The slot of client's login on its current socket; one kept for another socket goes.
kept_start *current_slot_of(const ntrip_client *client) {
    kept_start *s = slot_of(client);
    if (s != nullptr && s->sk != client->sk) {
        release(s);
        return nullptr;
    }
    return s;
}

// Nothing more to hand out or to filter, and the login announced: the slot is done.
void release_when_done(kept_start *s) {
    if (s->announced && !s->filter.filtering() && !s->filter.holds_bytes()) release(s);
}

}  // namespace

void stream_start_keep(const ntrip_client *client, const uint8_t *bytes, size_t count) {
    if (count > stream_start_chunk) count = stream_start_chunk;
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
    s->announced = false;
    s->filter.begin();
    s->filter.feed(bytes, count);
}

void stream_start_drop(const ntrip_client *client) {
    if (in_use.load(std::memory_order_acquire) == 0) return;
    const slots_held hold;
    if (kept_start *s = slot_of(client)) release(s);
}

bool stream_start_holds(const ntrip_client *client) {
    if (in_use.load(std::memory_order_acquire) == 0) return false;
    const slots_held hold;
    const kept_start *s = current_slot_of(client);
    return s != nullptr && s->filter.holds_bytes();
}

bool stream_start_take(const ntrip_client *client, char *buf, int32_t size, int32_t *received,
                       bool *new_login) {
    if (in_use.load(std::memory_order_acquire) == 0) return false;
    const slots_held hold;
    kept_start *s = current_slot_of(client);
    if (s == nullptr) return false;
    if (!s->announced) {
        *new_login = true;
        s->announced = true;
    }
    size_t n = 0;
    if (size > 0) n = s->filter.take(reinterpret_cast<uint8_t *>(buf), static_cast<size_t>(size));
    release_when_done(s);
    if (n == 0) return false;
    *received = static_cast<int32_t>(n);
    return true;
}

bool stream_start_filtering(const ntrip_client *client) {
    if (in_use.load(std::memory_order_acquire) == 0) return false;
    const slots_held hold;
    const kept_start *s = current_slot_of(client);
    return s != nullptr && s->filter.filtering();
}

bool stream_start_filter_bytes(const ntrip_client *client, const uint8_t *bytes, size_t count,
                               bool closed) {
    if (in_use.load(std::memory_order_acquire) == 0) return false;
    const slots_held hold;
    kept_start *s = current_slot_of(client);
    if (s == nullptr || !s->filter.filtering()) return false;
    s->filter.feed(bytes, count);
    if (closed) s->filter.release_held();
    return true;
}

}  // namespace zr
