// A scripted NTRIP caster on the loopback interface, for tests of the caster link.
//
// It listens on 127.0.0.1 on a port the system picks, serves one connection at a time
// (each by the next session of its script; the last session repeats) and records what the
// client sent: the request up to its blank line, the credential decoded and the password
// decrypted with OpenSSL (AES-128-CBC, PKCS#7, key = IV = the cipher key), and every
// position report with its arrival time.
//
// Per session it answers the request in one write, as the session's `caster_answer` says:
//   icy_ok               "ICY 200 OK\r\n"
//   banner_then_icy_ok   banner_text() then "ICY 200 OK\r\n"
//   http_ok_without_icy  http_ok_text(): an HTTP 200 status line and headers, no ICY line
//   oversized            oversized_text(): 600 bytes of HTTP answer, no acceptance line
//   silent               nothing; the connection stays open
//   close_at_once        nothing; the caster closes right after the request
//   custom               the session's custom_answer
//   never_read           nothing, and the request is not even read: the caster accepts
//                        and holds the connection until the client closes it
// With drip_answer the answer goes out one byte per write, drip_pause apart. after_answer
// bytes (frames a caster streams at once, say) go out in a write of their own right behind
// the answer, before the caster waits for a position report.
// Segmentation (the session's `cut`): every write to the client, the answer, what follows
// it and the frames, goes out as it is; or cut at one offset of the connection's bytes;
// or one byte per write; or joined with the next write (the answer then goes out with the
// first frames, which follow it at once instead of waiting for the first report).
// The request is read under strict rules (tools/request/caster_request.h): one the library
// must never send (a bare LF, a header without ':', a header twice, a credential that is not
// Base64 of user ':' ciphertext, ...) is answered with bad_request_text(), and its record
// says the fault. A request for another mount point than the configured one is answered
// with not_found_text(), one with other credentials than the configured ones with
// unauthorized_text(); each refusal is followed by a close.
//
// After the first position report of a session the caster streams correction frames from
// the session's `frame_stream`: the source bytes cut into payloads of payload_size bytes,
// each sent as "N", "K", the 16-bit big-endian payload length and the AES-128-CBC
// ciphertext (OpenSSL, key = IV = the cipher key, a fresh chain per frame), as
// tests/support/sealed_frame.h writes the frame rule, and records, for every frame it wrote
// completely, the bytes the decoder is expected to deliver (the plain payload where the
// length is a multiple of 16). Longer payloads than frame_max_payload (20476) cannot
// complete in the decoder's buffer; payload_size is held to 1 .. frame_max_payload.
// Faults: writes end at the chosen wire offsets (split_at, each followed by a short
// pause), or every byte is its own write (drip, drip_pause apart); garbage bytes go between
// frames (garbage) or into every frame at an offset from its first byte (garbage_inside,
// such frames are not counted as deliveries); after close_at wire bytes the caster closes
// (in the middle of a frame, say), after reset_at it resets the connection (SO_LINGER 0:
// an RST, unread data is lost), after silent_at it writes nothing more and holds the
// connection; once the frames are written it goes silent or closes; a small receive buffer
// and a pause before the reports are read make a slow reader.
// Pace: frames can be written one at a time with a pause after each (frame_pause), during
// which the caster reads the reports or, with read_between_frames false, reads nothing; they
// can carry the time of their write (stamp_writes).
//
// Every wait is bounded; the caster stops when its destructor runs, and by itself after
// its lifetime. Nothing here uses the library under test.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zr_test {

class connection_writer;

using caster_clock = std::chrono::steady_clock;
using cipher_key = std::array<uint8_t, 16>;

// How the caster cuts what it writes to a connection into TCP writes (see above).
struct segmentation {
    enum class cut : uint8_t {
        as_written,  // every write as it is
        split_at,    // the write that holds the connection's byte `offset` ends before it
        one_byte,    // one byte per write
        joined,      // every write goes out together with the next one
    };
    cut how = cut::as_written;
    size_t offset = 0;  // split_at: bytes of the connection before the cut (1 or more)

    // "as_written", "split_at_17", "one_byte", "joined": for test names and messages.
    std::string name() const;
};

// The segmentations a table runs under: as written, one byte per write, joined, and a split
// at every offset of the first `length` bytes of the connection (1 .. length - 1, at most
// 599, the first 600 bytes).
std::vector<segmentation> every_segmentation(size_t length);
// The same, without the splits.
std::vector<segmentation> whole_segmentations();

enum class caster_answer {
    icy_ok,
    banner_then_icy_ok,
    http_ok_without_icy,
    oversized,
    silent,
    close_at_once,
    custom,
    never_read,
};

// The correction frames of a session, written after its first position report.
struct frame_stream {
    std::vector<uint8_t> source;          // plain bytes carried by the frames, in order
    size_t payload_size = 512;            // plain bytes per frame; the last frame takes the rest
    std::vector<size_t> split_at;         // wire offsets at which a write ends (ascending)
    std::vector<uint8_t> garbage;         // bytes written between two frames
    std::optional<size_t> close_at;       // close the connection after this many wire bytes
    std::optional<size_t> reset_at;       // reset it (SO_LINGER 0) after this many wire bytes
    std::optional<size_t> silent_at;      // write nothing more after this many wire bytes
    bool drip = false;                    // one write per byte
    std::vector<uint8_t> garbage_inside;  // bytes put into every frame ...
    size_t garbage_inside_at = 4;         // ... this many bytes after its start
    std::chrono::milliseconds drip_pause{1};
    // Paced frames: each frame is written whole, then the caster reads reports for this long
    // before the next one (split_at does not apply).
    std::chrono::microseconds frame_pause{0};
    // Each payload's first 8 bytes (those of payloads of 8 bytes or more) are replaced by the
    // caster_clock time of the frame's write, in nanoseconds since the clock's epoch, little
    // endian: a receiver measures the latency from the write. Frames are then paced too.
    bool stamp_writes = false;
    // false: the caster reads nothing during the pauses of paced frames, so the client's
    // reports fill the socket buffers and its sends finally block.
    bool read_between_frames = true;
};

enum class session_end {
    linger,              // stay open (silent once the frames are out) until the client closes
    close_after_answer,  // close right after the answer
    close_after_stream,  // close once the frames are written
};

struct caster_session {
    caster_answer answer = caster_answer::icy_ok;
    std::string custom_answer;  // sent for caster_answer::custom
    std::string after_answer;   // written right behind the answer, in a write of its own
    segmentation cut;           // how the writes to the client are cut
    std::optional<frame_stream> stream;
    session_end end = session_end::linger;
    // false: after the answer the caster reads nothing more, so the client's sends fill the
    // socket buffers and finally block.
    bool read_reports = true;
    bool drip_answer = false;  // the answer one byte per write
    std::chrono::milliseconds drip_pause{1};
    // After the answer the caster reads nothing for this long, then reads as usual: the
    // client's sends meet full socket buffers meanwhile (a slow reader).
    std::chrono::milliseconds report_pause{0};
    // A close after the stream (close_after_stream, or the stream's close_at): the caster
    // keeps reading reports this long after its last write before it closes, so the close
    // finds the client waiting in its receive.
    std::chrono::milliseconds close_delay{0};
};

struct caster_config {
    cipher_key key{};
    std::string mountpoint;           // empty: every mount point is served
    std::optional<std::string> user;  // when set, other credentials are refused
    std::optional<std::string> password;
    std::vector<caster_session> sessions{caster_session{}};
    std::chrono::milliseconds request_wait{10000};  // for the request's blank line
    std::chrono::milliseconds lifetime{90000};      // the caster stops by itself after it
    uint16_t port = 0;                              // 0: the system picks a free one
    // true: a connection that never sent a position report does not use up its session; the
    // next connection is served the same one (a client may log in and drop the link before
    // it reports).
    bool script_by_reports = false;
    // SO_RCVBUF of every connection, in bytes (0: the system's): a small one keeps the
    // client's send window small.
    int receive_buffer = 0;
    // TCP_MAXSEG of every connection (0: the system's): small segments cut the client's
    // sends into pieces, so that a full send buffer can stop one in the middle.
    int max_segment = 0;
};

// What one connection brought.
struct login_record {
    std::string request;       // the bytes up to and including the blank line
    bool complete = false;     // the blank line arrived
    std::string request_line;  // the first line, without its line end
    std::vector<std::pair<std::string, std::string>> headers;  // in order, as sent
    std::string mountpoint;      // the path of the request line without its '/'
    std::string authorization;   // the Base64 text after "Basic "
    std::vector<uint8_t> token;  // the decoded credential: user, ':', ciphertext
    std::string user;            // the token up to its first ':'
    std::vector<uint8_t> password_ciphertext;
    std::optional<std::string> password;  // decrypted; empty when the decryption failed
    std::string fault;                    // what the strict reading refused; empty: well formed
    bool accepted = false;                // well formed, mount point and credentials were served
    caster_clock::time_point connected_at{};  // when the caster took the connection
};

struct report_record {
    size_t connection;            // index of the connection, from 0
    std::string bytes;            // the bytes of one receive
    caster_clock::time_point at;  // when they arrived
};

class loopback_caster {
  public:
    explicit loopback_caster(caster_config config);
    ~loopback_caster();
    loopback_caster(const loopback_caster &) = delete;
    loopback_caster &operator=(const loopback_caster &) = delete;

    // False when the listening socket could not be made (the caster serves nothing).
    bool listening() const { return listen_fd_ >= 0; }
    uint16_t port() const { return port_; }

    size_t connections() const;
    std::vector<login_record> logins() const;  // one per connection, in order
    std::vector<report_record> reports() const;
    std::string reports_text(size_t connection) const;   // the reports of one connection
    std::vector<uint8_t> wire(size_t connection) const;  // the frame bytes it wrote
    // What the decoder must deliver for each frame written whole on that connection.
    std::vector<std::vector<uint8_t>> expected_deliveries(size_t connection) const;

    // Bounded waits; true when the condition holds.
    bool wait_connections(size_t count, std::chrono::milliseconds limit) const;
    bool wait_sessions_ended(size_t count, std::chrono::milliseconds limit) const;
    bool wait_reports(size_t count, std::chrono::milliseconds limit) const;
    bool wait_stream_written(size_t connection, std::chrono::milliseconds limit) const;

    // The fixed answers.
    static std::string answer_text(caster_answer answer);
    static std::string banner_text();
    static std::string http_ok_text();
    static std::string oversized_text();
    static std::string bad_request_text();
    static std::string not_found_text();
    static std::string unauthorized_text();

    // The Base64 credential the client must send for user and password under key,
    // computed with OpenSSL.
    static std::string credential_for(const std::string &user, const std::string &password,
                                      const cipher_key &key);
    // One frame: header and ciphertext of payload (see above for partial blocks).
    static std::vector<uint8_t> frame_for(const std::vector<uint8_t> &payload,
                                          const cipher_key &key);
    // What the decoder delivers for that frame.
    static std::vector<uint8_t> delivery_for(const std::vector<uint8_t> &payload,
                                             const cipher_key &key);
    // What the decoder delivers for a frame that completed with this ciphertext (its
    // length bytes), whatever the caster meant to send.
    static std::vector<uint8_t> delivery_of_ciphertext(const std::vector<uint8_t> &cipher,
                                                       const cipher_key &key);

  private:
    struct connection_log {
        login_record login;
        std::vector<uint8_t> wire;
        std::vector<std::vector<uint8_t>> deliveries;
        bool stream_written = false;
        bool ended = false;
    };

    void run();
    void serve(int fd, size_t index);
    bool read_request(int fd, size_t index);
    // Reads what has arrived (waiting at most wait); false once the client closed.
    bool take_reports(int fd, size_t index, std::chrono::milliseconds wait);
    // Where a connection's record stood before a write, so that a failed send can be taken
    // back out of it.
    struct record_mark {
        size_t wire = 0;
        size_t deliveries = 0;
    };
    record_mark record_write(size_t index, const uint8_t *data, size_t size,
                             const std::vector<uint8_t> *payload);
    void unrecord_write(size_t index, record_mark mark);
    bool stream_frames(int fd, connection_writer &out, size_t index, const frame_stream &stream);
    bool stream_paced(int fd, connection_writer &out, size_t index, const frame_stream &stream);
    void linger(int fd, size_t index, bool read);
    bool stopping() const;
    template <typename Pred>
    bool wait_until(Pred pred, std::chrono::milliseconds limit) const;

    caster_config config_;
    int listen_fd_ = -1;
    uint16_t port_ = 0;
    caster_clock::time_point deadline_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stop_ = false;
    std::vector<connection_log> log_;
    std::vector<report_record> reports_;

    std::thread thread_;
};

}  // namespace zr_test
