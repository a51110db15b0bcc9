#include "tools/caster/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <list>
#include <map>
#include <system_error>
#include <thread>
#include <vector>

#include "tools/caster/request.h"
#include "tools/request/peer_send.h"
#include "tools/common/nmea.h"
#include "crypto/rtcm3.h"
#include "zr_cipher.h"

namespace zr_tools {

namespace {

using steady = std::chrono::steady_clock;

constexpr auto request_wait = std::chrono::seconds(10);
constexpr auto poll_step = std::chrono::milliseconds(100);
constexpr size_t frame_payload_limit = 1024;  // whole blocks; neither length byte is 0x4E
// Lines of a client that are not position reports: the first few go into the log, the rest
// are counted (a client that floods them would otherwise fill the disk).
constexpr unsigned other_lines_logged = 5;
constexpr size_t logged_line_limit = 200;  // characters of a line the log shows
// How long the accept loop pauses when it cannot take a connection (at the descriptor
// limit): the waiting connection keeps the listening socket readable.
constexpr auto accept_pause = std::chrono::milliseconds(250);

std::string address_text(const sockaddr_in &a) {
    char ip[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(ntohs(a.sin_port));
}

// One client, from its request to its close.
class client_session {
  public:
    // The session takes over fd, which run() closes. The references are kept, not copied, so their
    // targets must outlive the session.
    client_session(int fd, unsigned id, std::string peer, const caster_setup &setup,
                   caster_log &log, std::atomic<bool> &stop, std::atomic<long> &refused,
                   std::atomic<long> &streamed)
        : fd_(fd),
          id_(id),
          peer_(std::move(peer)),
          setup_(setup),
          log_(log),
          stop_(stop),
          refused_(refused),
          streamed_(streamed) {
        rtcm3_scanner_init(&served_scanner_);
        idle_limit_ = std::chrono::duration_cast<steady::duration>(
            std::chrono::duration<double>(setup.options.idle_timeout));
    }

    // serve() is true only after an accepted login, so refused clients get no closing summary.
    void run() {
        if (serve()) note_served();
        ::close(fd_);
    }

  private:
    void say(const std::string &text) { log_.line("client " + std::to_string(id_) + ": " + text); }

    // Reads what has arrived, waiting at most wait; logs each whole report line. False
    // once the client has closed (or the caster stops).
    // A client that has sent nothing for the idle time-out gives its slot up.
    bool take_reports(std::chrono::milliseconds wait) {
        if (stop_.load()) return false;
        pollfd p{fd_, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(wait.count()));
        if (ready <= 0) return !idle_too_long();
        char chunk[2048];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0)
            return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) && !idle_too_long();
        if (n == 0) return false;
        reports_.append(chunk, static_cast<size_t>(n));
        log_report_lines();
        return !idle_too_long();
    }

    bool idle_too_long() {
        if (steady::now() - last_heard_ < idle_limit_) return false;
        char text[96];
        std::snprintf(text, sizeof text, "sent no whole line for %.1f s, closed (--idle-timeout)",
                      std::chrono::duration<double>(idle_limit_).count());
        say(text);
        return true;
    }

    // Each whole line the client sent: a position report goes into the log; other lines
    // only the first few. Only a whole line counts as hearing from the client: a byte now
    // and then keeps no slot.
    void log_report_lines() {
        size_t end = 0;
        while ((end = reports_.find('\n')) != std::string::npos) {
            std::string line = reports_.substr(0, end);
            reports_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            last_heard_ = steady::now();
            ++line_count_;
            if (is_gga(line)) {
                ++report_count_;
                say("position " + printable(line));
            } else {
                other_line("position " + shown(line) + " (not a valid GGA sentence)");
            }
        }
        if (reports_.size() > 4096) {
            ++line_count_;
            other_line("position report without a line end: " + shown(reports_.substr(0, 80)));
            reports_.clear();
        }
    }

    // A line for the log, cut to a length the log can bear.
    static std::string shown(const std::string &line) {
        if (line.size() <= logged_line_limit) return printable(line);
        return printable(line.substr(0, logged_line_limit)) + "... (" +
               std::to_string(line.size()) + " bytes)";
    }

    void other_line(const std::string &text) {
        ++other_lines_;
        if (other_lines_ <= other_lines_logged) say(text);
        if (other_lines_ == other_lines_logged)
            say("more lines that are not position reports are counted, not logged");
    }

    bool read_request(std::string &request) {
        const auto until = steady::now() + std::min<steady::duration>(request_wait, idle_limit_);
        request_reader reader(request_rules::tolerant);
        while (steady::now() < until && !stop_.load() && !reader.too_long()) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(poll_step.count())) <= 0) continue;
            char chunk[1024];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) {
                say("closed before its request was complete");
                return false;
            }
            last_heard_ = steady::now();
            const size_t taken = reader.feed(chunk, static_cast<size_t>(n));
            if (reader.complete()) {
                // Whatever follows the blank line is already a position report.
                reports_.assign(chunk + taken, static_cast<size_t>(n) - taken);
                request = reader.text();
                return true;
            }
        }
        if (reader.too_long()) {
            say("request too long, closed");
        } else if (!stop_.load()) {
            char text[80];
            std::snprintf(text, sizeof text, "no complete request within %.1f s, closed",
                          std::chrono::duration<double>(until - started_).count());
            say(text);
        }
        return false;
    }

    // The answer to the request, empty when it is accepted; why, for the log (the client
    // is told no more than the status).
    std::string refusal(const login_request &r, std::string &why) {
        const long limit = setup_.options.refuse;
        if (limit < 0 || refused_.fetch_add(1) < limit) {
            why = "--refuse";
            return "HTTP/1.1 503 Service Unavailable\r\n\r\n";
        }
        if (!setup_.options.mountpoint.empty() && r.mountpoint != setup_.options.mountpoint) {
            why = "mount point \"" + printable(r.mountpoint) + "\" is not served";
            return "HTTP/1.1 404 Not Found\r\n\r\n";
        }
        if (setup_.options.user.empty()) return "";
        if (!r.has_credential) why = "no credential";
        else if (r.user != setup_.options.user) why = "unknown user \"" + printable(r.user) + "\"";
        else if (setup_.options.plain_password)
            why =
                r.plain_password == setup_.password ? "" : "wrong password (checked as plain text)";
        else if (!r.password)
            why =
                "the password does not decrypt under the caster's cipher key (a client "
                "under another key?)";
        else if (*r.password != setup_.password) why = "wrong password";
        return why.empty() ? "" : "HTTP/1.1 401 Unauthorized\r\n\r\n";
    }

    // False when nothing was served (refused or closed before the login).
    bool serve() {
        std::string request;
        if (!read_request(request)) return false;
        const login_request r = parse_login_request(request, setup_.key);
        say("request \"" + printable(r.request_line) + "\" from " + peer_ + ", user \"" +
            printable(r.user) + "\"" + (r.has_credential ? "" : " (no credential)") +
            ", deviceId \"" + printable(r.header("deviceId")) + "\", deviceType \"" +
            printable(r.header("deviceType")) + "\", Broadcast-Interval " +
            printable(r.header("Broadcast-Interval")) + ", encryptType " +
            printable(r.header("encryptType")));
        std::string why;
        const std::string no = refusal(r, why);
        if (!no.empty()) {
            send_text(fd_, no);
            say("refused: " + no.substr(0, no.find('\r')) + " (" + why + ")");
            return false;
        }
        const std::string &answer = setup_.options.answer;
        if (!send_text(fd_, answer.empty() ? std::string("ICY 200 OK\r\n") : answer + "\r\n\r\n"))
            return false;
        say("accepted");
        started_ = steady::now();
        log_report_lines();
        // Frames follow the first line the client reports.
        while (line_count_ == 0)
            if (!take_reports(poll_step)) return true;
        stream();
        return true;
    }

    void stream() {
        std::unique_ptr<stream_source> source =
            setup_.file ? make_file_source(setup_.file, setup_.options.rate, setup_.options.loop)
                        : make_generated_source(setup_.options.station);
        const long faulty = setup_.options.faulty;
        const bool faults = faulty < 0 || streamed_.fetch_add(1) < faulty;
        const double silence_after = faults ? setup_.options.silence_after : -1;
        const double close_after = faults ? setup_.options.close_mid_frame : -1;
        const auto streaming = steady::now();
        source_chunk chunk;
        while (source->next(chunk)) {
            while (steady::now() < chunk.due) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    chunk.due - steady::now());
                if (!take_reports(std::min<std::chrono::milliseconds>(
                        left + std::chrono::milliseconds(1), poll_step))) {
                    // The caster's end leaves no frame cut: what waits for a block goes
                    // out zero-filled.
                    if (stop_.load()) flush_pending();
                    return;
                }
            }
            const double t = std::chrono::duration<double>(steady::now() - streaming).count();
            if (silence_after >= 0 && t >= silence_after) {
                say("silent from now on (--silence-after)");
                break;
            }
            pending_.insert(pending_.end(), chunk.bytes.begin(), chunk.bytes.end());
            if (chunk.whole || chunk.last) pending_.resize((pending_.size() + 15) / 16 * 16, 0);
            if (close_after >= 0 && t >= close_after) {
                close_mid_frame();
                return;
            }
            if (!send_blocks()) return;
            if (chunk.last) say("end of the file, silent from now on");
        }
        while (take_reports(poll_step)) {}
    }

    void flush_pending() {
        if (pending_.empty()) return;
        pending_.resize((pending_.size() + 15) / 16 * 16, 0);
        send_blocks();
    }

    // Sends the whole blocks of pending_ in frames; what does not fill a block waits.
    bool send_blocks() {
        // With 1050 bytes pending, whole is 1040: one frame of 1024, one of 16, and 10 bytes stay
        // behind.
        const size_t whole = pending_.size() / 16 * 16;
        for (size_t at = 0; at < whole;) {
            const size_t size = std::min(frame_payload_limit, whole - at);
            // Plain mode sends the same slices without header or encryption, so block rounding
            // applies there too.
            const std::vector<uint8_t> frame =
                setup_.options.plain
                    ? std::vector<uint8_t>(pending_.begin() + static_cast<long>(at),
                                           pending_.begin() + static_cast<long>(at + size))
                    : encrypted_frame(pending_.data() + at, size, setup_.key);
            if (!send_all(fd_, frame.data(), frame.size())) {
                say("send failed: " + std::string(std::strerror(errno)));
                return false;
            }
            // Counted only after the complete frame has gone out, and from the plain bytes, since
            // the scanner could not read the ciphertext.
            note_plain(pending_.data() + at, size);
            at += size;
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(whole));
        return true;
    }

    // Unlike send_blocks, this pads whatever is pending and makes at least one block, so there is
    // a frame to cut even with nothing waiting. Then 16 zeros give a frame of 20 bytes, of which
    // 10 are sent: the header promises 16 bytes and 6 arrive.
    void close_mid_frame() {
        pending_.resize(std::max<size_t>(16, (pending_.size() + 15) / 16 * 16), 0);
        const size_t size = std::min(frame_payload_limit, pending_.size());
        const std::vector<uint8_t> frame = encrypted_frame(pending_.data(), size, setup_.key);
        send_all(fd_, frame.data(), frame.size() / 2);
        say("closed in the middle of a frame (--close-mid-frame): " +
            std::to_string(frame.size() / 2) + " of its " + std::to_string(frame.size()) +
            " bytes sent");
    }

    // Static, because the scanner takes a plain function pointer; self brings the session back.
    // Messages with a bad checksum are not counted.
    static void count_type(const rtcm3_frame *frame, void *self) {
        if (frame->crc_ok) ++static_cast<client_session *>(self)->served_types_[frame->type];
    }

    // One scanner serves the whole session because an RTCM 3 message may begin in one encrypted
    // frame and end in the next.
    void note_plain(const uint8_t *data, size_t size) {
        served_bytes_ += size;
        ++served_frames_;
        rtcm3_scan(&served_scanner_, data, size, &client_session::count_type, this);
    }

    void note_served() {
        std::string types;
        for (const auto &[type, count] : served_types_)
            types +=
                (types.empty() ? "" : " ") + std::to_string(type) + ":" + std::to_string(count);
        const double seconds = std::chrono::duration<double>(steady::now() - started_).count();
        char text[160];
        std::snprintf(text, sizeof text,
                      "closed after %.1f s: %u position reports, served %llu bytes in %llu frames",
                      seconds, report_count_, static_cast<unsigned long long>(served_bytes_),
                      static_cast<unsigned long long>(served_frames_));
        say(std::string(text) + (types.empty() ? "" : ", RTCM 3 types " + types) +
            (other_lines_ > 0
                 ? ", " + std::to_string(other_lines_) + " lines that were not position reports"
                 : ""));
    }

    int fd_;
    unsigned id_;
    std::string peer_;
    const caster_setup &setup_;
    caster_log &log_;
    std::atomic<bool> &stop_;
    std::atomic<long> &refused_;
    std::atomic<long> &streamed_;
    std::string reports_;
    unsigned report_count_ = 0;  // valid GGA sentences
    unsigned line_count_ = 0;    // every line, GGA or not
    unsigned other_lines_ = 0;   // lines that were no GGA sentence
    // Plain stream bytes not yet sent. After a successful send_blocks fewer than 16 remain.
    std::vector<uint8_t> pending_;
    steady::time_point started_ = steady::now();
    steady::time_point last_heard_ = steady::now();
    steady::duration idle_limit_{};
    uint64_t served_bytes_ = 0;
    uint64_t served_frames_ = 0;
    std::map<uint16_t, uint64_t> served_types_;
    rtcm3_scanner served_scanner_;
};

}  // namespace

bool caster_log::open(const std::string &path, std::string &reason) {
    // The log holds users and positions: readable by its owner only.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    FILE *out = fd >= 0 ? fdopen(fd, "a") : nullptr;
    if (!out) {
        reason = "cannot write " + path + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    std::lock_guard<std::mutex> g(mutex_);
    if (out_ && out_ != stderr) std::fclose(out_);
    out_ = out;
    path_ = path;
    return true;
}

void caster_log::reopen() {
    if (path_.empty()) {
        line("SIGHUP: the log is standard error, nothing to reopen");
        return;
    }
    std::string reason;
    // Where the file cannot be made anew the caster logs on into the old one.
    if (!open(path_, reason)) line("SIGHUP: " + reason + "; the log goes on here");
    else line("log reopened (SIGHUP)");
}

caster_log::~caster_log() {
    if (out_ && out_ != stderr) std::fclose(out_);
}

// The lock covers the print and the flush, so lines from different threads never mix. The time is
// taken before it, so two lines written at nearly the same moment may stand in reverse order.
void caster_log::line(const std::string &text) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const long ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[40];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
    std::lock_guard<std::mutex> g(mutex_);
    std::fprintf(out_, "%s.%03ldZ %s\n", stamp, ms, text.c_str());
    std::fflush(out_);
}

// size must be a multiple of 16, since the buffer is encrypted in place with no padding added, and
// must fit the two length bytes. The header stays readable: a decoder needs the length before it
// can decrypt.
std::vector<uint8_t> encrypted_frame(const uint8_t *payload, size_t size, const uint8_t key[16]) {
    std::vector<uint8_t> frame(4 + size);
    frame[0] = 'N';
    frame[1] = 'K';
    frame[2] = static_cast<uint8_t>(size >> 8);
    frame[3] = static_cast<uint8_t>(size & 0xFF);
    // An empty payload may come with a null pointer, which memcpy must not be given.
    if (size > 0) std::memcpy(frame.data() + 4, payload, size);
    AES_cipher_ctx ctx;
    AES_init_ctx_iv(&ctx, key, key);  // every frame starts a fresh chain
    AES_CBC_encrypt_buffer(&ctx, frame.data() + 4, static_cast<uint32_t>(size));
    return frame;
}

namespace {

// A session's thread, joined as soon as the session has ended: a caster that serves many
// short sessions keeps no finished thread (and its stack) for the rest of its run.
struct session_thread {
    std::thread thread;
    // Set by the thread as its last act, so joining a finished session hardly waits.
    std::atomic<bool> done{false};
};

// With all set this blocks until each session ends, so the caller must raise the stop flag first;
// otherwise it would wait for the clients to leave.
void reap(std::list<std::unique_ptr<session_thread>> &sessions, bool all) {
    for (auto it = sessions.begin(); it != sessions.end();) {
        if (all || (*it)->done.load()) {
            if ((*it)->thread.joinable()) (*it)->thread.join();
            it = sessions.erase(it);
        } else {
            ++it;
        }
    }
}

// The clients served at once, in all and per address: a session takes a slot before its
// thread starts and gives it back as the thread ends.
class client_slots {
  public:
    client_slots(size_t limit, size_t per_address) : limit_(limit), per_address_(per_address) {}
    // Empty when a slot was taken; otherwise why not (address_text names the address).
    std::string take(uint32_t address, const std::string &address_text) {
        std::lock_guard<std::mutex> g(mutex_);
        if (total_ >= limit_) return std::to_string(limit_) + " clients already (--max-clients)";
        size_t &mine = by_address_[address];
        if (mine >= per_address_) {
            return std::to_string(per_address_) + " clients from " + address_text +
                   " already (--max-per-address)";
        }
        ++mine;
        ++total_;
        return "";
    }
    void give(uint32_t address) {
        std::lock_guard<std::mutex> g(mutex_);
        --total_;
        if (--by_address_[address] == 0) by_address_.erase(address);
    }

  private:
    std::mutex mutex_;
    size_t limit_;
    size_t per_address_;
    size_t total_ = 0;
    std::map<uint32_t, size_t> by_address_;
};

// The flush after every frame hands it to a reader of a pipe at the stream's pace, and brings out
// write errors at the frame that met them.
bool write_all(FILE *out, const std::vector<uint8_t> &bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() && std::fflush(out) == 0;
}

// The stream a client would be served, as encrypted frames into out, at its pace.
int run_output(const caster_setup &setup, caster_log &log, std::atomic<bool> &stop,
               std::atomic<bool> &hangup) {
    const bool to_stdout = setup.options.output == "-";
    FILE *out = to_stdout ? stdout : std::fopen(setup.options.output.c_str(), "wb");
    if (!out) {
        log.line("cannot write " + setup.options.output + ": " + std::strerror(errno));
        return 1;
    }
    log.line("writing the encrypted stream of " +
             (setup.file ? setup.options.file : std::string("the generated stream")) + " to " +
             (to_stdout ? std::string("standard output") : setup.options.output));
    const auto end = steady::now() + std::chrono::duration_cast<steady::duration>(
                                         std::chrono::duration<double>(setup.options.duration));
    auto ended = [&] {
        return stop.load() || (setup.options.duration > 0 && steady::now() >= end);
    };
    std::unique_ptr<stream_source> source =
        setup.file ? make_file_source(setup.file, setup.options.rate, setup.options.loop)
                   : make_generated_source(setup.options.station);
    std::vector<uint8_t> pending;
    uint64_t frames = 0;
    uint64_t bytes = 0;
    int code = 0;
    // The whole blocks of pending in frames; what does not fill a block waits.
    auto write_blocks = [&] {
        const size_t whole = pending.size() / 16 * 16;
        for (size_t at = 0; at < whole; at += frame_payload_limit) {
            const size_t size = std::min(frame_payload_limit, whole - at);
            const std::vector<uint8_t> frame =
                encrypted_frame(pending.data() + at, size, setup.key);
            if (!write_all(out, frame)) return false;
            ++frames;
            bytes += frame.size();
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(whole));
        return true;
    };
    source_chunk chunk;
    bool written = true;
    while (written && !ended() && source->next(chunk)) {
        while (!ended() && steady::now() < chunk.due) {
            if (hangup.exchange(false)) log.reopen();
            std::this_thread::sleep_for(
                std::min<steady::duration>(chunk.due - steady::now(), poll_step));
        }
        if (ended()) break;
        pending.insert(pending.end(), chunk.bytes.begin(), chunk.bytes.end());
        if (chunk.whole || chunk.last) pending.resize((pending.size() + 15) / 16 * 16, 0);
        written = write_blocks();
    }
    // The end leaves no frame cut.
    if (written && !pending.empty()) {
        pending.resize((pending.size() + 15) / 16 * 16, 0);
        written = write_blocks();
    }
    if (!written) {
        log.line("cannot write " +
                 (to_stdout ? std::string("standard output") : setup.options.output) + ": " +
                 std::strerror(errno));
        code = 1;
    }
    if (!to_stdout && std::fclose(out) != 0 && code == 0) {
        log.line("cannot write " + setup.options.output + ": " + std::strerror(errno));
        code = 1;
    }
    log.line("wrote " + std::to_string(frames) + " frames, " + std::to_string(bytes) + " bytes");
    return code;
}

}  // namespace

int run_caster(const caster_setup &setup, caster_log &log, std::atomic<bool> &stop,
               std::atomic<bool> &hangup) {
    if (!setup.options.output.empty()) return run_output(setup, log, stop, hangup);
    const int listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(setup.options.port));
    if (listen_fd < 0 || inet_pton(AF_INET, setup.options.bind.c_str(), &address.sin_addr) != 1) {
        log.line("cannot listen: --bind wants an IPv4 address");
        if (listen_fd >= 0) ::close(listen_fd);
        return 1;
    }
    const int on = 1;
    setsockopt(listen_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t length = sizeof address;
    if (bind(listen_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(listen_fd, 128) != 0 ||
        getsockname(listen_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        log.line("cannot listen on " + setup.options.bind + ":" +
                 std::to_string(setup.options.port) + ": " + std::strerror(errno));
        ::close(listen_fd);
        return 1;
    }
    log.line("listening on " + address_text(address) + ", mount point " +
             (setup.options.mountpoint.empty() ? std::string("any")
                                               : "\"" + setup.options.mountpoint + "\"") +
             ", " +
             (setup.options.user.empty() ? std::string("any credential")
                                         : "user \"" + setup.options.user + "\"") +
             ", serving " +
             (setup.file ? setup.options.file : std::string("the generated stream")));

    const auto end = steady::now() + std::chrono::duration_cast<steady::duration>(
                                         std::chrono::duration<double>(setup.options.duration));
    std::list<std::unique_ptr<session_thread>> sessions;
    std::atomic<long> refused{0};
    std::atomic<long> streamed{0};
    client_slots slots(static_cast<size_t>(setup.options.max_clients),
                       static_cast<size_t>(setup.options.max_per_address));
    unsigned next_id = 1;
    bool accept_failing = false;
    while (!stop.load() && (setup.options.duration <= 0 || steady::now() < end)) {
        if (hangup.exchange(false)) log.reopen();
        reap(sessions, false);
        pollfd p{listen_fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(poll_step.count())) <= 0) continue;
        sockaddr_in peer{};
        socklen_t peer_length = sizeof peer;
        const int fd =
            accept4(listen_fd, reinterpret_cast<sockaddr *>(&peer), &peer_length, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The connection stays queued and the socket readable: without a pause
                // this loop would spin a core until a descriptor comes free.
                if (!accept_failing)
                    log.line(std::string("cannot accept connections: ") + std::strerror(errno) +
                             " (the descriptor limit, ulimit -n); trying again every " +
                             std::to_string(accept_pause.count()) + " ms");
                accept_failing = true;
                std::this_thread::sleep_for(accept_pause);
            }
            continue;
        }
        if (accept_failing) log.line("accepting connections again");
        accept_failing = false;
        const unsigned id = next_id++;
        const uint32_t peer_address = peer.sin_addr.s_addr;
        char ip[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
        if (const std::string full = slots.take(peer_address, ip); !full.empty()) {
            send_text(fd, "HTTP/1.1 503 Service Unavailable\r\n\r\n");
            ::close(fd);
            log.line("client " + std::to_string(id) + ": refused, " + full);
            continue;
        }
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        const timeval send_wait{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_wait, sizeof send_wait);
        log.line("client " + std::to_string(id) + ": connected from " + address_text(peer));
        auto session = std::make_unique<session_thread>();
        std::atomic<bool> &done = session->done;
        try {
            session->thread = std::thread(
                [fd, id, peer, &setup, &log, &stop, &refused, &streamed, &slots, &done] {
                    client_session(fd, id, address_text(peer), setup, log, stop, refused, streamed)
                        .run();
                    slots.give(peer.sin_addr.s_addr);
                    done = true;
                });
        } catch (const std::system_error &e) {
            // Out of threads (or of the memory for one): this client is turned away, the
            // caster goes on serving the others.
            slots.give(peer_address);
            send_text(fd, "HTTP/1.1 503 Service Unavailable\r\n\r\n");
            ::close(fd);
            log.line("client " + std::to_string(id) +
                     ": refused, cannot start its thread: " + e.what());
            continue;
        }
        sessions.push_back(std::move(session));
    }
    stop = true;
    reap(sessions, true);
    ::close(listen_fd);
    log.line("stopped");
    return 0;
}

}  // namespace zr_tools
