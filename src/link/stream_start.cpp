#include "link/stream_start.h"

#include <cstring>

#include "link/link_record.h"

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

// The stream start of client's login on its current socket: one made on a socket the context
// no longer holds is forgotten.
stream_start_filter *current_start(link_record &record, const ntrip_client *client) {
    if (record.start_sk != client->sk) {
        record.start.reset();
        record.start_sk = NTRIP_NO_SOCKET;
        record.start_announced = true;
        return nullptr;
    }
    return &record.start;
}

}  // namespace

void stream_start_keep(const ntrip_client *client, const uint8_t *bytes, size_t count) {
    if (count > stream_start_chunk) count = stream_start_chunk;
    const record_held record(client);
    record->start_sk = client->sk;
    record->start_announced = false;
    record->start.begin();
    record->start.feed(bytes, count);
}

void stream_start_drop(const ntrip_client *client) {
    const record_held record(client);
    record->start.reset();
    record->start_sk = NTRIP_NO_SOCKET;
    record->start_announced = true;
}

bool stream_start_holds(const ntrip_client *client) {
    const record_held record(client);
    const stream_start_filter *start = current_start(*record, client);
    return start != nullptr && start->holds_bytes();
}

bool stream_start_take(const ntrip_client *client, char *buf, int32_t size, int32_t *received,
                       bool *new_login) {
    const record_held record(client);
    stream_start_filter *start = current_start(*record, client);
    if (start == nullptr) return false;
    if (!record->start_announced) {
        *new_login = true;
        record->start_announced = true;
    }
    size_t n = 0;
    if (size > 0) n = start->take(reinterpret_cast<uint8_t *>(buf), static_cast<size_t>(size));
    if (n == 0) return false;
    *received = static_cast<int32_t>(n);
    return true;
}

bool stream_start_filtering(const ntrip_client *client) {
    const record_held record(client);
    const stream_start_filter *start = current_start(*record, client);
    return start != nullptr && start->filtering();
}

bool stream_start_filter_bytes(const ntrip_client *client, const uint8_t *bytes, size_t count,
                               bool closed) {
    const record_held record(client);
    stream_start_filter *start = current_start(*record, client);
    if (start == nullptr || !start->filtering()) return false;
    start->feed(bytes, count);
    if (closed) start->release_held();
    return true;
}

}  // namespace zr
