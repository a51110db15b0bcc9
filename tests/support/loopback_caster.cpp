#include "loopback_caster.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sealed_frame.h"
#include "tools/request/caster_request.h"
#include "tools/request/peer_send.h"

namespace zr_test {

namespace {

// The longest single wait in most loops, and so about how late the thread notices a stop.
constexpr std::chrono::milliseconds poll_step{20};
// Time between the pieces of a split write, so that the client can read one piece before the next
// is sent.
constexpr std::chrono::milliseconds split_pause{15};

// PKCS#7 decryption of the password; nothing when the padding is wrong.
std::optional<std::string> decrypt_password(const std::vector<uint8_t> &cipher,
                                            const cipher_key &key) {
    // CBC with padding yields one or more whole blocks of 16 bytes, so any other length cannot be
    // a password and is not tried.
    if (cipher.empty() || cipher.size() % 16 != 0) return std::nullopt;
    // The key is passed a second time as the IV; credential_for does the same, and the two must
    // stay alike.
    const auto plain =
        openssl_cipher(EVP_aes_128_cbc(), false, true, key.data(), key.data(), cipher);
    if (!plain) return std::nullopt;
    return std::string(plain->begin(), plain->end());
}

std::string base64_encode(const std::vector<uint8_t> &bytes) {
    // Four characters for each started group of 3 bytes, plus one for the NUL that EVP_EncodeBlock
    // writes. With 5 bytes: 4 * (7 / 3) + 1 = 9 characters of room, of which 8 are text.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<uint8_t *>(out.data()), bytes.data(),
                                  static_cast<int>(bytes.size()));
    // The returned count leaves out the NUL, so this cuts it off.
    out.resize(static_cast<size_t>(n));
    return out;
}

// Fills the parsed fields of a login from its request, read under the strict rules: a
// request the library must never send is the login's fault.
void parse_request(login_record &login, const cipher_key &key) {
    const zr_tools::caster_request r =
        zr_tools::parse_caster_request(login.request, zr_tools::request_rules::strict);
    login.request_line = r.request_line;
    login.headers = r.headers;
    login.mountpoint = r.mountpoint;
    login.authorization = r.authorization;
    login.token = r.token;
    login.fault = r.fault;
    // A request without a credential leaves the user and password fields untouched; serve() then
    // compares them as they are.
    if (!r.has_credential) return;
    login.user = r.user;
    login.password_ciphertext = r.password_ciphertext;
    // Holds no value when decryption fails, which serve() sees as different from any configured
    // password and answers with 401.
    login.password = decrypt_password(login.password_ciphertext, key);
}

// Close with an RST instead of a FIN.
void arm_reset(int fd) {
    // Lingering switched on with a time of 0 seconds: the later close() in run() drops unsent data
    // and resets the connection.
    const linger abort_close{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_close, sizeof abort_close);
}

// The pause after each write of a cut answer or stream, so that the client's receive meets
// the pieces one by one.
constexpr std::chrono::milliseconds cut_pause{3};
constexpr std::chrono::milliseconds byte_pause{1};

}  // namespace

// Every write to a connection's client goes through its writer, which cuts it as the
// session's segmentation says.
class connection_writer {
  public:
    connection_writer(int fd, segmentation cut) : fd_(fd), cut_(cut) {}
    ~connection_writer() { flush(); }
    connection_writer(const connection_writer &) = delete;
    connection_writer &operator=(const connection_writer &) = delete;

    bool write(const uint8_t *data, size_t size) {
        switch (cut_.how) {
        case segmentation::cut::as_written: return send(data, size);
        case segmentation::cut::one_byte:
            for (size_t i = 0; i < size; ++i) {
                if (!send(data + i, 1)) return false;
                std::this_thread::sleep_for(byte_pause);
            }
            return true;
        case segmentation::cut::split_at:
            if (cut_.offset > written_ && cut_.offset < written_ + size) {
                const size_t first = cut_.offset - written_;
                if (!send(data, first)) return false;
                std::this_thread::sleep_for(cut_pause);
                return send(data + first, size - first);
            }
            return send(data, size);
        case segmentation::cut::joined:
            if (pending_.empty()) {
                pending_.assign(data, data + size);
                return true;
            }
            pending_.insert(pending_.end(), data, data + size);
            return flush();
        }
        return false;
    }
    bool write(const std::string &text) {
        return write(reinterpret_cast<const uint8_t *>(text.data()), text.size());
    }
    // Sends a joined write that waits for its next one: the caster waits for the client.
    bool flush() {
        if (pending_.empty()) return true;
        const std::vector<uint8_t> out = std::move(pending_);
        pending_.clear();
        return send(out.data(), out.size());
    }
    bool joins() const { return cut_.how == segmentation::cut::joined; }

  private:
    bool send(const uint8_t *data, size_t size) {
        if (!zr_tools::send_all(fd_, data, size)) return false;
        written_ += size;
        return true;
    }

    int fd_;
    segmentation cut_;
    size_t written_ = 0;
    std::vector<uint8_t> pending_;
};

std::string segmentation::name() const {
    switch (how) {
    case cut::as_written: return "as_written";
    case cut::split_at: return "split_at_" + std::to_string(offset);
    case cut::one_byte: return "one_byte";
    case cut::joined: return "joined";
    }
    return "?";
}

std::vector<segmentation> whole_segmentations() {
    return {segmentation{segmentation::cut::as_written, 0},
            segmentation{segmentation::cut::one_byte, 0},
            segmentation{segmentation::cut::joined, 0}};
}

std::vector<segmentation> every_segmentation(size_t length) {
    std::vector<segmentation> all = whole_segmentations();
    for (size_t at = 1; at < length && at < 600; ++at)
        all.push_back(segmentation{segmentation::cut::split_at, at});
    return all;
}

loopback_caster::loopback_caster(caster_config config) : config_(std::move(config)) {
    // serve() picks an entry with size() - 1, which would wrap around on an empty script.
    if (config_.sessions.empty()) config_.sessions.emplace_back();
    deadline_ = caster_clock::now() + config_.lifetime;
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listen_fd_ < 0) return;
    const int on = 1;
    // Lets a fixed port be bound again while connections of an earlier caster are still in
    // TIME_WAIT.
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Set before listen() so that accepted connections start with it (window scaling).
    if (config_.receive_buffer > 0)
        setsockopt(listen_fd_, SOL_SOCKET, SO_RCVBUF, &config_.receive_buffer,
                   sizeof config_.receive_buffer);
    if (config_.max_segment > 0)
        setsockopt(listen_fd_, IPPROTO_TCP, TCP_MAXSEG, &config_.max_segment,
                   sizeof config_.max_segment);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(config_.port);
    socklen_t length = sizeof address;
    // With port 0 the kernel chooses a free port, and getsockname reads it back into address.
    if (bind(listen_fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(listen_fd_, 8) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(listen_fd_);
        // Marks the failed start: no thread runs, and the destructor finds nothing to close.
        listen_fd_ = -1;
        return;
    }
    port_ = ntohs(address.sin_port);
    // Started last, since the thread uses listen_fd_, deadline_ and config_ as soon as it runs.
    thread_ = std::thread([this] { run(); });
}

// Stops the thread before closing the listening socket, because run() polls that descriptor until
// it returns. After a failed start there is no thread to join.
loopback_caster::~loopback_caster() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
}

// Takes mutex_, which is not recursive, so a caller must not hold it. The deadline counts as a
// stop, so a forgotten caster ends by itself.
bool loopback_caster::stopping() const {
    std::lock_guard<std::mutex> g(mutex_);
    return stop_ || caster_clock::now() >= deadline_;
}

void loopback_caster::run() {
    while (!stopping()) {
        pollfd p{listen_fd_, POLLIN, 0};
        // A timeout or an interrupted poll just leads back to the check of stopping().
        if (poll(&p, 1, static_cast<int>(poll_step.count())) <= 0) continue;
        const int fd = accept(listen_fd_, nullptr, nullptr);
        if (fd < 0) continue;
        const int on = 1;
        // Without this the kernel could hold small writes back and merge them, which would undo
        // the byte-by-byte and split sessions.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // A client that stops reading fills the buffers; the timeout of 2 s keeps send() from
        // blocking this thread for good.
        const timeval send_wait{2, 0};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_wait, sizeof send_wait);
        size_t index = 0;
        {
            std::lock_guard<std::mutex> g(mutex_);
            // The size before the append is the new entry's index. Only this thread appends and
            // nothing is removed, so the index stays valid for the whole session.
            index = log_.size();
            log_.emplace_back();
            log_.back().login.connected_at = caster_clock::now();
        }
        changed_.notify_all();
        serve(fd, index);
        // Whatever the client sent last is read first, so that the close is a FIN and not
        // a reset that could destroy data the client has not read yet.
        take_reports(fd, index, std::chrono::milliseconds(0));
        ::close(fd);
        {
            std::lock_guard<std::mutex> g(mutex_);
            // Set after the close, so a test that waited for the end of a session knows the
            // caster's socket is closed.
            log_[index].ended = true;
        }
        changed_.notify_all();
    }
}

// Reads the login by peeking, asking the reader how many of the bytes belong to it, and then
// taking just those. A report sent right behind the login thus stays in the socket for
// take_reports. False when the client closes, the request grows too long, the wait runs out or the
// caster stops.
bool loopback_caster::read_request(int fd, size_t index) {
    zr_tools::request_reader reader;
    const auto until = caster_clock::now() + config_.request_wait;
    while (!reader.complete() && !reader.too_long() && !stopping() && caster_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(poll_step.count())) <= 0) continue;
        char chunk[1024];
        // Read no further than the blank line: what follows are position reports.
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_PEEK);
        if (n <= 0) break;
        const size_t take = reader.feed(chunk, static_cast<size_t>(n));
        // These bytes were just peeked, so they are there and the call does not block.
        if (::recv(fd, chunk, take, 0) != static_cast<ssize_t>(take)) break;
    }
    std::lock_guard<std::mutex> g(mutex_);
    login_record &login = log_[index].login;
    // An incomplete request is recorded as well, so that a test can look at what did arrive; only
    // a complete one is parsed.
    login.request = reader.text();
    login.complete = reader.complete();
    if (login.complete) parse_request(login, config_.key);
    return login.complete;
}

// Waits up to `wait` for input and records one chunk of it. True means the connection can go on,
// even if nothing came; false means the client closed or the read failed. A record is what one
// recv() returned, so it may hold several sentences or a part of one.
bool loopback_caster::take_reports(int fd, size_t index, std::chrono::milliseconds wait) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return true;
    char chunk[2048];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (n == 0) return false;
    {
        std::lock_guard<std::mutex> g(mutex_);
        reports_.push_back(
            report_record{index, std::string(chunk, static_cast<size_t>(n)), caster_clock::now()});
    }
    changed_.notify_all();
    return true;
}

bool loopback_caster::stream_paced(int fd, connection_writer &out, size_t index,
                                   const frame_stream &stream) {
    const size_t step = std::clamp<size_t>(stream.payload_size, 1, frame_max_payload);
    const size_t limit = stream.close_at ? *stream.close_at : SIZE_MAX;
    size_t written = 0;
    bool closed_early = false;
    for (size_t at = 0; at < stream.source.size() && !stopping(); at += step) {
        std::vector<uint8_t> wire;
        if (at > 0) wire = stream.garbage;
        const size_t len = std::min(step, stream.source.size() - at);
        std::vector<uint8_t> payload(stream.source.begin() + static_cast<long>(at),
                                     stream.source.begin() + static_cast<long>(at + len));
        if (stream.stamp_writes && payload.size() >= 8) {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                caster_clock::now().time_since_epoch())
                                .count();
            for (size_t i = 0; i < 8; ++i)
                payload[i] = static_cast<uint8_t>(static_cast<uint64_t>(ns) >> (8 * i));
        }
        const std::vector<uint8_t> frame = frame_for(payload, config_.key);
        wire.insert(wire.end(), frame.begin(), frame.end());
        size_t take = wire.size();
        if (written + take > limit) {
            take = limit - written;
            closed_early = true;
        }
        // Recorded before the send: the client may deliver a frame before this thread runs
        // again, and a test that compares must find it in the record.
        const record_mark mark =
            record_write(index, wire.data(), take, take == wire.size() ? &payload : nullptr);
        if (take > 0 && !(out.write(wire.data(), take) && out.flush())) {
            unrecord_write(index, mark);
            break;
        }
        changed_.notify_all();
        written += take;
        if (closed_early) break;
        // Reports that arrive during the pause are recorded with their arrival time.
        const auto until = caster_clock::now() + stream.frame_pause;
        while (!stopping()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - caster_clock::now());
            if (left.count() <= 0) break;
            if (!stream.read_between_frames) {
                // Nothing is read; only a close by the client ends the pause.
                pollfd p{fd, POLLRDHUP, 0};
                if (poll(&p, 1, static_cast<int>(std::min(left, poll_step).count())) > 0 &&
                    (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
                    break;
                continue;
            }
            if (!take_reports(fd, index, std::min(left, poll_step))) break;
        }
    }
    out.flush();
    {
        std::lock_guard<std::mutex> g(mutex_);
        log_[index].stream_written = true;
    }
    changed_.notify_all();
    return !closed_early;
}

// Appends the bytes and, for a whole frame, its delivery, and returns the sizes from before.
// unrecord_write cuts back to those sizes, which works because only the caster's thread appends.
loopback_caster::record_mark loopback_caster::record_write(size_t index, const uint8_t *data,
                                                           size_t size,
                                                           const std::vector<uint8_t> *payload) {
    std::lock_guard<std::mutex> g(mutex_);
    connection_log &c = log_[index];
    const record_mark mark{c.wire.size(), c.deliveries.size()};
    c.wire.insert(c.wire.end(), data, data + size);
    if (payload != nullptr) c.deliveries.push_back(delivery_for(*payload, config_.key));
    return mark;
}

void loopback_caster::unrecord_write(size_t index, record_mark mark) {
    std::lock_guard<std::mutex> g(mutex_);
    connection_log &c = log_[index];
    c.wire.resize(mark.wire);
    c.deliveries.resize(mark.deliveries);
}

bool loopback_caster::stream_frames(int fd, connection_writer &out, size_t index,
                                    const frame_stream &stream) {
    if (stream.frame_pause.count() > 0 || stream.stamp_writes)
        return stream_paced(fd, out, index, stream);
    // The whole wire first: frames with garbage between them, and what each one delivers.
    std::vector<uint8_t> wire;
    std::vector<std::pair<size_t, std::vector<uint8_t>>> ends;  // wire end of each frame
    const size_t step = std::clamp<size_t>(stream.payload_size, 1, frame_max_payload);
    for (size_t at = 0; at < stream.source.size(); at += step) {
        if (at > 0) wire.insert(wire.end(), stream.garbage.begin(), stream.garbage.end());
        const size_t len = std::min(step, stream.source.size() - at);
        const std::vector<uint8_t> payload(stream.source.begin() + static_cast<long>(at),
                                           stream.source.begin() + static_cast<long>(at + len));
        std::vector<uint8_t> frame = frame_for(payload, config_.key);
        if (!stream.garbage_inside.empty()) {
            const size_t inside = std::min(stream.garbage_inside_at, frame.size());
            frame.insert(frame.begin() + static_cast<long>(inside), stream.garbage_inside.begin(),
                         stream.garbage_inside.end());
        }
        wire.insert(wire.end(), frame.begin(), frame.end());
        if (stream.garbage_inside.empty())
            ends.emplace_back(wire.size(), delivery_for(payload, config_.key));
    }
    size_t total = wire.size();
    for (const auto &limit : {stream.close_at, stream.reset_at, stream.silent_at})
        if (limit) total = std::min(total, *limit);

    std::vector<size_t> cuts;
    if (stream.drip) {
        for (size_t s = 1; s < total; ++s) cuts.push_back(s);
    } else {
        for (size_t s : stream.split_at)
            if (s > 0 && s < total) cuts.push_back(s);
        std::sort(cuts.begin(), cuts.end());
    }
    cuts.push_back(total);

    size_t written = 0;
    for (size_t cut : cuts) {
        if (cut <= written) continue;
        if (stopping()) break;
        // Recorded before the send, as in stream_paced.
        record_mark mark;
        {
            std::lock_guard<std::mutex> g(mutex_);
            connection_log &c = log_[index];
            mark = {c.wire.size(), c.deliveries.size()};
            c.wire.insert(c.wire.end(), wire.begin() + static_cast<long>(written),
                          wire.begin() + static_cast<long>(cut));
            for (const auto &e : ends)
                if (e.first > written && e.first <= cut) c.deliveries.push_back(e.second);
        }
        if (!out.write(wire.data() + written, cut - written)) {
            unrecord_write(index, mark);
            break;
        }
        written = cut;
        if (cut != total) {
            take_reports(fd, index, stream.drip ? stream.drip_pause : split_pause);
        }
    }
    out.flush();
    {
        std::lock_guard<std::mutex> g(mutex_);
        log_[index].stream_written = true;
    }
    changed_.notify_all();
    if (stream.reset_at && written == total) arm_reset(fd);
    if (stream.silent_at && written == total) {
        linger(fd, index, true);
        return false;
    }
    return !stream.close_at && !stream.reset_at;
}

// Holds the connection open until the client closes it or the caster stops. With `read` false the
// client's bytes stay in the receive buffer, so its sends can come to a standstill.
void loopback_caster::linger(int fd, size_t index, bool read) {
    while (!stopping()) {
        if (!read) {
            std::this_thread::sleep_for(poll_step);
            // Only a close by the client ends the wait; nothing is read.
            pollfd p{fd, POLLRDHUP, 0};
            if (poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return;
            continue;
        }
        if (!take_reports(fd, index, poll_step)) return;
    }
}

void loopback_caster::serve(int fd, size_t index) {
    size_t script_at = index;
    if (config_.script_by_reports) {
        std::lock_guard<std::mutex> g(mutex_);
        std::vector<bool> reported(index, false);
        for (const auto &r : reports_)
            if (r.connection < index) reported[r.connection] = true;
        script_at = static_cast<size_t>(std::count(reported.begin(), reported.end(), true));
    }
    const caster_session &session =
        config_.sessions[std::min(script_at, config_.sessions.size() - 1)];
    if (session.answer == caster_answer::never_read) {
        linger(fd, index, false);
        return;
    }
    if (!read_request(fd, index)) return;

    std::string refusal;
    {
        std::lock_guard<std::mutex> g(mutex_);
        login_record &login = log_[index].login;
        if (!login.fault.empty()) refusal = bad_request_text();
        else if (!config_.mountpoint.empty() && login.mountpoint != config_.mountpoint)
            refusal = not_found_text();
        else if ((config_.user && login.user != *config_.user) ||
                 (config_.password && login.password != config_.password))
            refusal = unauthorized_text();
        login.accepted = refusal.empty();
    }
    changed_.notify_all();
    connection_writer out(fd, session.cut);
    if (!refusal.empty()) {
        out.write(refusal);
        return;
    }
    if (session.answer == caster_answer::close_at_once) return;
    const std::string text = session.answer == caster_answer::custom ? session.custom_answer
                                                                     : answer_text(session.answer);
    if (session.drip_answer) {
        for (size_t i = 0; i < text.size() && !stopping(); ++i) {
            if (!out.write(text.substr(i, 1))) return;
            std::this_thread::sleep_for(session.drip_pause);
        }
    } else if (!text.empty()) {
        out.write(text);
    }
    if (!session.after_answer.empty()) out.write(session.after_answer);
    if (session.answer == caster_answer::silent) {
        out.flush();
        linger(fd, index, true);
        return;
    }
    // Joined writes: the stream follows the answer at once, so that they go out together.
    const bool stream_at_once = out.joins() && session.stream && session.read_reports &&
                                session.end != session_end::close_after_answer &&
                                session.report_pause.count() == 0;
    if (!stream_at_once) out.flush();
    if (session.end == session_end::close_after_answer) return;
    const auto resume = caster_clock::now() + session.report_pause;
    while (caster_clock::now() < resume && !stopping()) std::this_thread::sleep_for(poll_step / 4);
    if (!session.read_reports) {
        linger(fd, index, false);
        return;
    }
    if (session.stream) {
        // Frames follow the first position report.
        size_t before = 0;
        {
            std::lock_guard<std::mutex> g(mutex_);
            for (const auto &r : reports_) before += r.connection == index ? 1 : 0;
        }
        while (!stopping() && !stream_at_once) {
            if (!take_reports(fd, index, poll_step)) return;
            std::lock_guard<std::mutex> g(mutex_);
            size_t now = 0;
            for (const auto &r : reports_) now += r.connection == index ? 1 : 0;
            if (now > before) break;
        }
        if (stopping()) return;
        const bool whole = stream_frames(fd, out, index, *session.stream);
        if (!whole || session.end == session_end::close_after_stream) {
            const auto until = caster_clock::now() + session.close_delay;
            while (!stopping() && caster_clock::now() < until)
                if (!take_reports(fd, index, poll_step)) return;
            return;
        }
    }
    linger(fd, index, true);
}

// Blocks until pred holds or the limit passes, and returns what pred says at the end. pred runs
// with mutex_ held, so it must read log_ and reports_ directly; a call to a locking member such as
// connections() would deadlock.
template <typename Pred>
bool loopback_caster::wait_until(Pred pred, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> g(mutex_);
    return changed_.wait_for(g, limit, [&] { return pred(); });
}

size_t loopback_caster::connections() const {
    std::lock_guard<std::mutex> g(mutex_);
    return log_.size();
}

std::vector<login_record> loopback_caster::logins() const {
    // This and the other getters return copies made under the lock, because the caster's thread
    // may append while the test looks at the result.
    std::lock_guard<std::mutex> g(mutex_);
    std::vector<login_record> out;
    for (const auto &c : log_) out.push_back(c.login);
    return out;
}

std::vector<report_record> loopback_caster::reports() const {
    std::lock_guard<std::mutex> g(mutex_);
    return reports_;
}

std::string loopback_caster::reports_text(size_t connection) const {
    std::lock_guard<std::mutex> g(mutex_);
    std::string out;
    // Joined in order of arrival, so a sentence that was split over two reads comes out whole.
    for (const auto &r : reports_)
        if (r.connection == connection) out += r.bytes;
    return out;
}

std::vector<uint8_t> loopback_caster::wire(size_t connection) const {
    std::lock_guard<std::mutex> g(mutex_);
    // A connection that has not been accepted yet gives an empty result, not an error.
    return connection < log_.size() ? log_[connection].wire : std::vector<uint8_t>{};
}

std::vector<std::vector<uint8_t>> loopback_caster::expected_deliveries(size_t connection) const {
    std::lock_guard<std::mutex> g(mutex_);
    return connection < log_.size() ? log_[connection].deliveries
                                    : std::vector<std::vector<uint8_t>>{};
}

bool loopback_caster::wait_connections(size_t count, std::chrono::milliseconds limit) const {
    return wait_until([&] { return log_.size() >= count; }, limit);
}

bool loopback_caster::wait_sessions_ended(size_t count, std::chrono::milliseconds limit) const {
    return wait_until(
        [&] {
            size_t ended = 0;
            for (const auto &c : log_) ended += c.ended ? 1 : 0;
            return ended >= count;
        },
        limit);
}

bool loopback_caster::wait_reports(size_t count, std::chrono::milliseconds limit) const {
    return wait_until([&] { return reports_.size() >= count; }, limit);
}

bool loopback_caster::wait_stream_written(size_t connection,
                                          std::chrono::milliseconds limit) const {
    // The connection need not exist when the wait begins; its index is checked anew at each
    // wake-up.
    return wait_until([&] { return connection < log_.size() && log_[connection].stream_written; },
                      limit);
}

std::string loopback_caster::answer_text(caster_answer answer) {
    switch (answer) {
    case caster_answer::icy_ok: return "ICY 200 OK\r\n";
    case caster_answer::banner_then_icy_ok: return banner_text() + "ICY 200 OK\r\n";
    case caster_answer::http_ok_without_icy: return http_ok_text();
    case caster_answer::oversized: return oversized_text();
    // For these serve() sends no fixed text: it stays silent, closes, or takes the session's own
    // answer.
    case caster_answer::silent:
    case caster_answer::close_at_once:
    case caster_answer::custom:
    case caster_answer::never_read: return "";
    }
    return "";
}

std::string loopback_caster::banner_text() { return "Loopback caster 1.0 ready\r\n"; }

std::string loopback_caster::http_ok_text() {
    return "HTTP/1.1 200 OK\r\nServer: loopback caster\r\nContent-Type: gnss/data\r\n\r\n";
}

std::string loopback_caster::oversized_text() {
    // The filler brings the text to 596 characters, and the blank line's 4 make it exactly 600.
    std::string text = "HTTP/1.1 200 OK\r\nServer: loopback caster\r\nX-Filler: ";
    while (text.size() < 596) text += static_cast<char>('a' + text.size() % 26);
    return text + "\r\n\r\n";
}

std::string loopback_caster::bad_request_text() { return "HTTP/1.1 400 Bad Request\r\n\r\n"; }

std::string loopback_caster::not_found_text() { return "HTTP/1.1 404 Not Found\r\n\r\n"; }

std::string loopback_caster::unauthorized_text() { return "HTTP/1.1 401 Unauthorized\r\n\r\n"; }

// Builds the credential a client with these settings must send: user, colon and the raw
// ciphertext, all in base64. For "rover7" and an 11-character password that is 6 + 1 + 16 = 23
// bytes, or 32 characters. A failed encryption throws from value().
std::string loopback_caster::credential_for(const std::string &user, const std::string &password,
                                            const cipher_key &key) {
    const std::vector<uint8_t> plain(password.begin(), password.end());
    const std::vector<uint8_t> cipher =
        openssl_cipher(EVP_aes_128_cbc(), true, true, key.data(), key.data(), plain).value();
    std::vector<uint8_t> token(user.begin(), user.end());
    token.push_back(':');
    token.insert(token.end(), cipher.begin(), cipher.end());
    return base64_encode(token);
}

std::vector<uint8_t> loopback_caster::frame_for(const std::vector<uint8_t> &payload,
                                                const cipher_key &key) {
    return seal(key, payload).frame;
}

std::vector<uint8_t> loopback_caster::delivery_of_ciphertext(const std::vector<uint8_t> &cipher,
                                                             const cipher_key &key) {
    return frame_delivery(key, cipher);
}

std::vector<uint8_t> loopback_caster::delivery_for(const std::vector<uint8_t> &payload,
                                                   const cipher_key &key) {
    // Takes the plain side of the same sealing whose wire side frame_for returns, so the expected
    // delivery and the frame sent belong together.
    return seal(key, payload).plain;
}

}  // namespace zr_test
