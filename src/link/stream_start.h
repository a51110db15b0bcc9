// The stream's start: after the caster's acceptance line a caster may write header lines
// ("Server: ...", each a token, ':' and a value) and a blank line before its first frame, and
// it may write all of that, and its first frames, in the segment of its answer or in any
// later one. One filter per login takes the bytes that follow "ICY 200 OK", whatever
// receive brings them: the rest of the acceptance line (text through its line feed) and the
// header lines after it are skipped through the blank line that ends them, the first byte
// that cannot begin a header line starts the stream, and at most header_text_limit bytes
// are ever skipped. A frame's "N", "K" never begins a line of header text. What the
// filter lets through is kept in the context's link record until its stream receive hands it out: the
// stream receive is the only way stream bytes reach anyone, and a receiver learns there
// that a new login's stream begins.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zr_gnss_ntrip.h"

namespace zr {

// The most header text a login's stream start skips; the byte after it starts the stream.
inline constexpr size_t header_text_limit = 4096;

// What the filter takes in at once: the login's answer buffer, and each receive while the
// header text lasts.
inline constexpr size_t stream_start_chunk = 512;

// The filter of one login and the stream bytes it let through that no receive has taken.
// A line that may still turn out to be header text is held back until its end (the
// acceptance line's line feed, a header name's ':') or a byte that no such line holds
// decides: header text is dropped, stream bytes are let through.
class stream_start_filter {
  public:
    // A login's acceptance was found: the bytes fed next are those after "ICY 200 OK".
    void begin();
    // No login's start: nothing kept, nothing held, every byte passes.
    void reset();

    // Takes the next `count` bytes of the connection (at most stream_start_chunk).
    void feed(const uint8_t *bytes, size_t count);
    // The caster closed: a line held back is no header line, it is the stream's.
    void release_held();

    bool filtering() const { return phase_ != phase::stream; }
    // Stream bytes kept, or held back, that the caster has sent.
    bool holds_bytes() const { return count_ > taken_ || held_ > 0; }
    // Hands out up to size kept bytes; how many.
    size_t take(uint8_t *out, size_t size);

  private:
    enum class phase : uint8_t { acceptance_line, line_start, blank_line, name, value, stream };
    void let_through(const uint8_t *bytes, size_t count);
    void hold(uint8_t byte);
    void start_stream();  // what is held becomes the stream's first bytes

    phase phase_ = phase::stream;
    size_t skipped_ = 0;  // header text taken in (the held line included)
    size_t held_ = 0;     // held back at the front of bytes_, not yet kept
    size_t count_ = 0;    // kept bytes at the front of bytes_
    size_t taken_ = 0;    // of them handed out
    uint8_t bytes_[header_text_limit + stream_start_chunk];
};

// Begins the stream start of client's login on client->sk with the `count` bytes that came
// after "ICY 200 OK" in the login's answer (count may be 0), in place of any kept before.
void stream_start_keep(const ntrip_client *client, const uint8_t *bytes, size_t count);

// Forgets what is kept for client: its socket is closed.
void stream_start_drop(const ntrip_client *client);

// True when client's login on its current socket has stream bytes the caster sent that no
// receive has taken (kept, or held back by the filter).
bool stream_start_holds(const ntrip_client *client);

// Hands out what client's login on its current socket kept: as many bytes as fit in size
// (the rest at the next call), true with *received set when some were handed out. Sets
// *new_login (leaves it alone otherwise) at the first call after that login, whether or not
// the login kept bytes. What was kept for a socket the context no longer holds is dropped.
bool stream_start_take(const ntrip_client *client, char *buf, int32_t size, int32_t *received,
                       bool *new_login);

// True while client's login on its current socket is still in its header text.
bool stream_start_filtering(const ntrip_client *client);

// While client's login's header text lasts: true, and the `count` bytes just received are
// fed to its filter. False once its stream has begun (the bytes are the stream's as they
// are). `closed`: the caster closed after them.
bool stream_start_filter_bytes(const ntrip_client *client, const uint8_t *bytes, size_t count,
                               bool closed);

}  // namespace zr
