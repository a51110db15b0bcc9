// zrntrip-client: an NTRIP client on the library's public interface (zr_ntrip.h).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <netdb.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/client/client_options.h"
#include "tools/client/log_levels.h"
#include "tools/client/serial_line.h"
#include "tools/client/status.h"
#include "tools/common/nmea.h"
#include "tools/common/secrets.h"
#include "zr_ntrip.h"
#include "zr_socket.h"

using namespace zr_tools;

namespace {

constexpr const char *program = "zrntrip-client";
constexpr auto poll_step = std::chrono::milliseconds(50);
constexpr auto status_step = std::chrono::milliseconds(250);

std::atomic<bool> stop_requested{false};

// The stop's wake-up of a write that waits for its reader: the read end is polled with the
// output, the signal handler and the stop write a byte into the other.
int wake_pipe[2] = {-1, -1};

void wake_writer() {
    if (wake_pipe[1] >= 0) {
        const int saved = errno;
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = write(wake_pipe[1], &byte, 1);
        errno = saved;
    }
}

void on_signal(int) {
    stop_requested = true;
    wake_writer();
}

// A line of the library's log with the time it was written.
struct log_line {
    std::string text;
    tool_clock::time_point at;
};

// What the library's threads hand over to the main thread.
struct shared_run {
    stream_stats stats;
    int out = -1;            // the output's descriptor, -1 when the corrections are not written
    bool out_waits = false;  // not a regular file: written without blocking, waiting in poll
    std::atomic<bool> out_abandoned{false};  // the run ends: a write waits no more
    std::atomic<uint64_t> unwritten{0};      // bytes the output's reader did not take in time
    std::atomic<int> write_error{0};         // errno of the failed write, read on the main thread
    std::atomic<uint64_t> reports_sent{0};   // position reports the library sent
    std::mutex log_mutex;
    std::vector<log_line> log_lines;
    std::mutex event_mutex;
    std::vector<tool_event> events;
};

shared_run *run_state = nullptr;

// Writes all of data to the output; false with errno on a failure. A regular file is
// written as it is; anything else (a pipe, a FIFO, a terminal device) is non-blocking and
// waited for in poll, together with the stop's wake-up: a reader that does not read (or a
// receiver holding CTS) never holds the run's end. The bytes left when the stop comes are
// counted in unwritten.
bool write_output(shared_run &r, const char *data, size_t length) {
    while (length > 0) {
        if (r.out_waits && (r.out_abandoned.load() || stop_requested.load())) {
            r.unwritten += length;
            return true;
        }
        const ssize_t n = write(r.out, data, length);
        if (n > 0) {
            data += n;
            length -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && r.out_waits) {
            pollfd p[2] = {{r.out, POLLOUT, 0}, {wake_pipe[0], POLLIN, 0}};
            if (poll(p, 2, 1000) < 0 && errno != EINTR) return false;
            continue;
        }
        if (n == 0) errno = EIO;
        return false;
    }
    return true;
}

// On the library's worker thread.
void on_rtcm(const char *data, uint32_t length) {
    shared_run &r = *run_state;
    r.stats.feed(reinterpret_cast<const uint8_t *>(data), length);
    if (r.out >= 0 && r.write_error.load() == 0) {
        errno = 0;
        if (!write_output(r, data, length)) r.write_error = errno != 0 ? errno : EIO;
    }
}

// On whichever thread writes the line; it only counts and queues it (the worker may hold
// its position lock here).
void on_log(const char *line, uint32_t length) {
    log_line l{std::string(line, length), tool_clock::now()};
    if (is_report_sent_line(l.text)) ++run_state->reports_sent;
    std::lock_guard<std::mutex> g(run_state->log_mutex);
    run_state->log_lines.push_back(std::move(l));
}

// The first sentence of --position, handed in by the worker at its first event (it connects
// before it logs in and reports): the library keeps a sentence only once the client runs,
// and the worker may report before the main thread's first pass after the start.
std::atomic<const std::string *> first_position{nullptr};

// On the library's worker, outside its locks: the event is queued for the main thread.
void on_event(const zr_ntrip_event *event) {
    if (const std::string *gga = first_position.exchange(nullptr)) zr_ntrip_send_nmea(gga->c_str());
    tool_event e;
    e.kind = event->kind;
    e.state = event->state;
    e.cause = event->cause;
    e.code = event->code;
    e.reason = event->reason;
    e.at = tool_clock::now();
    std::lock_guard<std::mutex> g(run_state->event_mutex);
    run_state->events.push_back(std::move(e));
}

std::vector<tool_event> take_events() {
    std::lock_guard<std::mutex> g(run_state->event_mutex);
    std::vector<tool_event> events;
    events.swap(run_state->events);
    return events;
}

std::vector<log_line> take_log_lines() {
    std::lock_guard<std::mutex> g(run_state->log_mutex);
    std::vector<log_line> lines;
    lines.swap(run_state->log_lines);
    return lines;
}

// Control characters (the caster's answer may carry line ends) shown as escapes, and every
// byte above 0x7E: 0x80 to 0x9F are the C1 controls (0x9B starts a terminal command like
// ESC [), and the texts this client shows are ASCII.
std::string printable(const std::string &text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else out += static_cast<char>(c);
    }
    return out;
}

int terminal_width() {
    winsize w{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 10) return w.ws_col;
    return 160;
}

// Standard error: on a terminal a live status line with the messages above it; otherwise
// the messages and a history, each line with its UTC time stamp.
class status_writer {
  public:
    explicit status_writer(bool live) : live_(live) {}
    bool live() const { return live_; }
    void show(const std::string &line) {
        if (!live_) return;
        std::string cut = line.substr(0, static_cast<size_t>(terminal_width() - 1));
        std::fprintf(stderr, "\r%s\033[K", cut.c_str());
        std::fflush(stderr);
        shown_ = true;
    }
    // Every other message goes through here so that it never mixes with the status line.
    // at: when it happened (an event's own time; the lines come a poll step later).
    void message(const std::string &text, tool_clock::time_point at = tool_clock::now()) {
        clear();
        if (live_) {
            std::fprintf(stderr, "%s\n", text.c_str());
        } else {
            // One offset between the two clocks for the whole run: read anew for each line,
            // the time between its two readings would put lines 1 ms apart out of order.
            static const auto offset =
                std::chrono::system_clock::now().time_since_epoch() -
                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    tool_clock::now().time_since_epoch());
            // A line that reaches the history after one of a later time (the worker's lines
            // come through a queue, a poll step later) takes that time: the history never
            // goes back, and what it moves a line by is the queue's delay.
            if (at < last_at_) at = last_at_;
            last_at_ = at;
            const std::chrono::system_clock::time_point when(
                offset + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                             at.time_since_epoch()));
            std::fprintf(stderr, "%s %s\n", utc_stamp(when).c_str(), text.c_str());
        }
        std::fflush(stderr);
    }
    // A line of the history: only off a terminal (there the live line shows it).
    void history(const std::string &text, tool_clock::time_point at = tool_clock::now()) {
        if (!live_ && !text.empty()) message(std::string(program) + ": " + text, at);
    }
    void clear() {
        if (live_ && shown_) std::fprintf(stderr, "\r\033[K");
        shown_ = false;
    }

  private:
    tool_clock::time_point last_at_{};  // the time of the history's last line
    bool live_;
    bool shown_ = false;
};

// The message for a refused login: the caster's status line with a hint, or what the
// socket layer said when no line came.
std::string refused_text(const tool_event &e) {
    if (!e.reason.empty()) return refusal_text(printable(e.reason));
    switch (e.code) {
    case ZR_SK_ERR_CLOSED:
        return "the caster closed the connection before it answered the login; trying again";
    case ZR_SK_ERR_TIMEOUT: return "the caster did not answer the login; trying again";
    default: return "the login failed: " + socket_code_text(e.code) + "; trying again";
    }
}

// True when the host has IPv6 addresses but no IPv4 one: the library cannot reach it.
bool only_ipv6(const std::string &host) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    hints.ai_family = AF_INET;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0) {
        freeaddrinfo(found);
        return false;
    }
    hints.ai_family = AF_INET6;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
    freeaddrinfo(found);
    return true;
}

// What the NMEA source gave: GGA sentences handed to the library and lines dropped, by
// reason.
struct nmea_counts {
    std::atomic<uint64_t> reported{0};
    std::atomic<uint64_t> bad_checksum{0};
    std::atomic<uint64_t> malformed{0};
    std::atomic<uint64_t> not_nmea{0};
    std::atomic<bool> ended{false};
    std::atomic<bool> restamping{false};  // a paced file ended: its last GGA goes on, new times
    uint64_t dropped() const { return bad_checksum + malformed + not_nmea; }
};

// Waits until the paced time of the next sentence (or the stop); false on the stop.
bool wait_paced(std::chrono::steady_clock::time_point &next) {
    while (!stop_requested.load() && std::chrono::steady_clock::now() < next)
        std::this_thread::sleep_for(poll_step);
    next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    return !stop_requested.load();
}

int64_t utc_now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Hands GGA sentences of an NMEA source to the library: from a regular file one a second,
// from anything else as they come. When a file ends, the library would go on reporting its
// last sentence with the sentence's old time: the last position is handed in anew every
// second with the current time instead.
void feed_nmea(int fd, bool paced, nmea_counts &counts) {
    std::string pending;
    std::string last_gga;
    char chunk[1024];
    auto next = std::chrono::steady_clock::now();
    while (!stop_requested.load()) {
        pollfd p{fd, POLLIN, 0};
        const int ready = paced ? 1 : poll(&p, 1, 100);
        if (ready <= 0) continue;
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) break;  // the end of the source: the last sentence stays stored
        pending.append(chunk, static_cast<size_t>(n));
        size_t end = 0;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            switch (classify_nmea_line(line)) {
            case nmea_line::gga: break;
            case nmea_line::bad_checksum: ++counts.bad_checksum; continue;
            case nmea_line::malformed: ++counts.malformed; continue;
            case nmea_line::not_nmea: ++counts.not_nmea; continue;
            case nmea_line::other_sentence:
            case nmea_line::empty: continue;
            }
            if (paced && !wait_paced(next)) break;
            zr_ntrip_send_nmea((line + "\r\n").c_str());
            last_gga = line;
            ++counts.reported;
        }
        if (pending.size() > 4096) {  // no line end in sight: not NMEA
            ++counts.not_nmea;
            pending.clear();
        }
    }
    counts.ended = true;
    if (!paced || last_gga.empty()) return;
    counts.restamping = true;
    while (wait_paced(next)) zr_ntrip_send_nmea(gga_at_time(last_gga, utc_now_ms()).c_str());
}

// "3 lines with a wrong checksum, 1 not NMEA": the drops so far.
std::string drops_text(const nmea_counts &c) {
    std::string out;
    auto add = [&out](uint64_t n, const char *what) {
        if (n == 0) return;
        if (!out.empty()) out += ", ";
        out += std::to_string(n) + " " + what;
    };
    add(c.bad_checksum, "GGA with a wrong checksum");
    add(c.malformed, "malformed GGA");
    add(c.not_nmea, "not NMEA");
    return out;
}

int fail_usage(const std::string &message) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program, message.c_str(), program);
    return exit_usage;
}

bool get_password(const client_options &o, std::string &password, std::string &reason) {
    if (!o.password_file.empty()) return read_secret_file(o.password_file, password, reason);
    const char *env = std::getenv("ZRNTRIP_PASSWORD");
    if (env && *env) {
        password = env;
        scrub_environment("ZRNTRIP_PASSWORD");
        return true;
    }
    const std::string prompt = "Password for " + o.user + " at " + o.host + ": ";
    if (prompt_secret(prompt.c_str(), password) && !password.empty()) return true;
    reason =
        "no password: give --password-file FILE or set ZRNTRIP_PASSWORD (there is no "
        "terminal to ask on)";
    return false;
}

void copy_field(char *dest, size_t size, const std::string &value) {
    std::memset(dest, 0, size);
    std::memcpy(dest, value.data(), std::min(value.size(), size - 1));
}

// The command line; an answer when the tool is done with it (help, version, a usage error).
std::optional<int> parse_options(int argc, char **argv, client_options &o) {
    const std::string why = parse_client_options(argc, argv, o);
    if (!why.empty()) return fail_usage(why);
    if (o.help) {
        std::fputs(client_usage(), stdout);
        return exit_data;
    }
    if (o.version) {
        char version[ZR_NTRIP_VERSION_SIZE] = {0};
        zr_get_sdk_version(version);
        std::printf("%s (libzrntrip %s)\n", program, version);
        return exit_data;
    }
    if (!o.have_position && o.nmea.empty())
        return fail_usage(
            "no position: give --position LAT,LON,HEIGHT or --nmea FILE (the "
            "caster streams once it knows where the receiver is)");
    return std::nullopt;
}

// One run of the tool: set up, start, run until the end or a stop, stop, report. Each step
// answers the exit code when the run cannot go on.
class client_run {
  public:
    explicit client_run(const client_options &o)
        : o_(o),
          status_(isatty(STDERR_FILENO) == 1),
          check_(o.interval),
          host_port_(o.host + ":" + std::to_string(o.port)),
          // The history calls the stream silent a second before the library gives up on it.
          silent_after_(std::chrono::seconds(o.interval + 1)),
          status_every_(std::chrono::duration_cast<tool_clock::duration>(
              std::chrono::duration<double>(o.status_interval))) {
        run_state = &shared_;
    }

    std::optional<int> set_up() {
        if (auto done = read_secrets()) return done;
        catch_signals();
        deadline_ = tool_clock::now() + std::chrono::duration_cast<tool_clock::duration>(
                                            std::chrono::duration<double>(o_.duration));
        if (auto done = open_nmea()) return done;
        if (auto done = open_output()) return done;
        // Running the tool is the user's consent to the connection it makes.
        zr_ntrip_setUserAgreePrivacy(1);
        // The library's log is always taken, at information level, for its reports sent;
        // only the lines at the level asked for are forwarded. What the user needs to know
        // comes as events.
        zr_ntrip_start_log(static_cast<int32_t>(std::min<long>(o_.log_level, 1)), on_log);
        zr_ntrip_set_event_callback(on_event);
        return std::nullopt;
    }

    std::optional<int> start() {
        ntrip_settings s;
        std::memset(&s, 0, sizeof s);
        copy_field(s.url, sizeof s.url, o_.host);
        s.port = static_cast<int32_t>(o_.port);
        copy_field(s.mountpoint, sizeof s.mountpoint, o_.mountpoint);
        s.broadcast_interval = static_cast<int32_t>(o_.interval);
        copy_field(s.user, sizeof s.user, o_.user);
        copy_field(s.passwd, sizeof s.passwd, password_);
        copy_field(s.device_id, sizeof s.device_id, o_.device_id);
        copy_field(s.device_type, sizeof s.device_type, o_.device_type);
        if (o_.have_position) {
            first_gga_ = make_gga(o_.latitude, o_.longitude, o_.height, utc_now_ms());
            first_position = &first_gga_;
        }
        const int32_t started = zr_ntrip_start(&s, on_rtcm);
        wipe(&s, sizeof s);
        wipe(password_);
        if (started != 1) {
            first_position = nullptr;
            std::fprintf(stderr, "%s: the library refused to start (zr_ntrip_start answered %d)\n",
                         program, started);
            return exit_failure;
        }
        if (nmea_fd_ >= 0)
            nmea_thread_ = std::thread(feed_nmea, nmea_fd_, nmea_paced_, std::ref(nmea_));
        start_ = tool_clock::now();
        next_gga_ = start_;
        next_status_ = start_;
        next_status_line_ = start_ + status_every_;
        return std::nullopt;
    }

    // Until the duration is over, a signal, or a step that ends the run.
    void run_until_end() {
        while (!stop_requested.load()) {
            const auto now = tool_clock::now();
            if (o_.duration > 0 && now >= deadline_) break;
            if (!poll_once(now)) break;
            std::this_thread::sleep_for(poll_step);
        }
    }

    void stop() {
        end_ = tool_clock::now();
        // A write waiting for the output's reader gives up first: the worker is then free
        // for the stop.
        shared_.out_abandoned = true;
        wake_writer();
        // The stop ends every wait of the worker at once; only a host-name lookup holds it.
        status_.show("stopping (at once, unless a host-name lookup is in progress)");
        zr_ntrip_stop();
        first_position = nullptr;
        status_.clear();
        stop_requested = true;
        if (nmea_thread_.joinable()) nmea_thread_.join();
        // What happened up to the end still counts (a login accepted in the last poll step
        // came with the corrections counted); what the stop's own step raised ends nothing
        // the run counted: the run ended at end_.
        handle_queued(end_);
        // The link as the run ended: up, lost since when, or a login without an answer yet.
        up_at_end_ = link_.logged_in();
        lost_at_end_ = link_.lost_at();
        // A caster answers a login within milliseconds: one still without an answer after a
        // second counts as unanswered, one the end cut in its first moments does not (after
        // refusals it would read as a caster that also left logins unanswered).
        login_pending_at_end_ = link_.state() == NTRIP_STATE_CONNECTED && !link_.waiting() &&
                                !link_.logged_in() &&
                                end_ - connected_at_ >= std::chrono::seconds(1);
        link_.end(end_);
        zr_ntrip_set_event_callback(nullptr);
        zr_ntrip_stop_log();
        serial_out_.restore();
        serial_nmea_.restore();
    }

    // The summary on standard error, and the exit code.
    int report() {
        const stream_figures f = shared_.stats.figures();
        for (const std::string &news : check_.news(f, end_, true)) tell(news);
        const int exit_code = conclude(f);
        const double run_seconds = std::chrono::duration<double>(end_ - start_).count();
        std::fputs(summary_text(f, link_, run_seconds, end_).c_str(), stderr);
        std::fprintf(stderr, "summary: %llu position reports sent\n",
                     static_cast<unsigned long long>(shared_.reports_sent.load()));
        if (nmea_fd_ >= 0)
            std::fprintf(
                stderr, "summary: %llu GGA sentences read from %s, %llu lines dropped%s%s%s\n",
                static_cast<unsigned long long>(nmea_.reported.load()), o_.nmea.c_str(),
                static_cast<unsigned long long>(nmea_.dropped()), nmea_.dropped() > 0 ? " (" : "",
                drops_text(nmea_).c_str(), nmea_.dropped() > 0 ? ")" : "");
        if (const uint64_t left = shared_.unwritten.load(); left > 0)
            std::fprintf(stderr,
                         "summary: %llu bytes of corrections could not be written to %s (its "
                         "reader did not take them before the end)\n",
                         static_cast<unsigned long long>(left), output_name().c_str());
        if (shared_.out >= 0 && shared_.out != STDOUT_FILENO) close(shared_.out);
        if (stdout_flags_ >= 0) fcntl(STDOUT_FILENO, F_SETFL, stdout_flags_);
        if (nmea_fd_ > STDIN_FILENO) close(nmea_fd_);
        return exit_code_ ? *exit_code_ : exit_code;
    }

    // The exit code of a run that went to its end, and why, told before the summary.
    int conclude(const stream_figures &f) {
        if (exit_code_) return *exit_code_;
        if (failed_) return exit_failure;
        // Bytes that hold not one CRC-valid RTCM 3 frame are no corrections.
        if (f.frames > 0) {
            const auto down =
                up_at_end_ ? tool_clock::duration::zero() : end_ - std::max(lost_at_end_, start_);
            if (o_.duration > 0 && down >= std::chrono::seconds(o_.interval + 2)) {
                char text[160];
                std::snprintf(text, sizeof text,
                              "the run ended without a link: lost %.1f s before the end and "
                              "not regained (exit %d)",
                              std::chrono::duration<double>(down).count(), exit_link_lost);
                tell(text);
                return exit_link_lost;
            }
            return exit_data;
        }
        if (link_.logins() > 0) {
            tell("logged in, but not one valid RTCM 3 frame came (exit " +
                 std::to_string(exit_no_data) + ")");
            return exit_no_data;
        }
        // A login under way at the end has had no answer yet.
        const unsigned unanswered = unanswered_ + (login_pending_at_end_ ? 1 : 0);
        if (refusals_ > 0 || unanswered > 0) {
            std::string why;
            if (refusals_ > 0 && unanswered == 0) why = "the caster refused every login";
            else if (refusals_ == 0) why = "the caster answered no login";
            else
                why = "the caster refused " + std::to_string(refusals_) + " logins and answered " +
                      std::to_string(unanswered) + " not at all";
            tell("connected to " + host_port_ + ", but " + why + " (exit " +
                 std::to_string(exit_refused) + ")");
            return exit_refused;
        }
        tell("never connected to " + host_port_ +
             (last_connect_failure_.empty() ? std::string() : ": " + last_connect_failure_) +
             " (exit " + std::to_string(exit_no_connect) + ")");
        return exit_no_connect;
    }

  private:
    // The password (file, environment or prompt) and the cipher key file.
    std::optional<int> read_secrets() {
        std::string reason;
        if (!get_password(o_, password_, reason)) return fail_usage(reason);
        if (password_.size() > 31) {
            wipe(password_);
            return fail_usage("the password is longer than 31 characters");
        }
        if (!o_.key_file.empty()) {
            uint8_t key[16];
            if (!read_key_file(o_.key_file, key, reason)) return fail_usage(reason);
            zr_ntrip_set_cipher_key(key);
            wipe(key, sizeof key);
        }
        return std::nullopt;
    }

    std::optional<int> open_nmea() {
        if (o_.nmea.empty()) return std::nullopt;
        nmea_fd_ =
            o_.nmea == "-" ? STDIN_FILENO : open(o_.nmea.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
        if (nmea_fd_ < 0) return fail_usage("cannot read " + o_.nmea + ": " + std::strerror(errno));
        struct stat st {};
        nmea_paced_ = fstat(nmea_fd_, &st) == 0 && S_ISREG(st.st_mode);
        // A receiver's serial port; standard input on a terminal is the user's typing, which
        // keeps its line editing and Ctrl-C.
        if (nmea_fd_ != STDIN_FILENO && isatty(nmea_fd_) == 1) {
            std::string reason;
            if (!serial_nmea_.set_raw(nmea_fd_, o_.baud, o_.rtscts, reason)) {
                std::fprintf(stderr, "%s: cannot use %s: %s\n", program, o_.nmea.c_str(),
                             reason.c_str());
                return exit_failure;
            }
        }
        return std::nullopt;
    }

    std::string output_name() const {
        return o_.output.empty() || o_.output == "-" ? "standard output" : o_.output;
    }

    // The output as the run writes it: a regular file as it is, anything else non-blocking
    // (standard output's flags are given back at the end).
    std::optional<int> set_output(int fd) {
        struct stat st {};
        shared_.out = fd;
        shared_.out_waits = !(fstat(fd, &st) == 0 && S_ISREG(st.st_mode));
        if (!shared_.out_waits) return std::nullopt;
        const int flags = fcntl(fd, F_GETFL);
        if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0 || flags < 0 ||
            fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
            std::fprintf(stderr, "%s: cannot write %s: %s\n", program, output_name().c_str(),
                         std::strerror(errno));
            return exit_failure;
        }
        if (fd == STDOUT_FILENO) stdout_flags_ = flags;
        return std::nullopt;
    }

    std::optional<int> open_output() {
        if (o_.output.empty()) {
            if (isatty(STDOUT_FILENO) == 1)
                status_.message(std::string(program) +
                                ": standard output is a terminal: the "
                                "corrections are not written (use --output FILE or a redirection)");
            else if (auto done = set_output(STDOUT_FILENO)) return done;
        } else if (o_.output == "-") {
            if (auto done = set_output(STDOUT_FILENO)) return done;
        } else {
            const int fd = open_output_file();
            if (fd < 0) return exit_failure;
            if (isatty(fd) == 1) {
                std::string reason;
                if (!serial_out_.set_raw(fd, o_.baud, o_.rtscts, reason)) {
                    std::fprintf(stderr, "%s: cannot use %s: %s\n", program, o_.output.c_str(),
                                 reason.c_str());
                    close(fd);
                    return exit_failure;
                }
            }
            if (auto done = set_output(fd)) {
                close(fd);
                return done;
            }
        }
        if ((o_.baud > 0 || o_.rtscts) && !serial_out_.active() && !serial_nmea_.active()) {
            std::fprintf(
                stderr,
                "%s: --baud and --rtscts apply to a terminal device (a serial port) given to "
                "--output or --nmea\nTry '%s --help'.\n",
                program, program);
            return exit_usage;
        }
        return std::nullopt;
    }

    // The output's descriptor, -1 when it cannot be had (told). Opened without blocking: a
    // FIFO without a reader would hold the open, before the run and past its --duration, and a
    // terminal device would wait for its carrier (set_output decides how it is written).
    int open_output_file() {
        const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
        int fd = open(o_.output.c_str(), flags, 0666);
        if (fd < 0 && errno == ENXIO) {
            // A FIFO that nobody reads yet.
            status_.message(std::string(program) + ": waiting for a reader of " + o_.output);
            while (fd < 0 && errno == ENXIO && !stop_requested.load() &&
                   (o_.duration <= 0 || tool_clock::now() < deadline_)) {
                std::this_thread::sleep_for(poll_step);
                fd = open(o_.output.c_str(), flags, 0666);
            }
            if (fd < 0 && errno == ENXIO) {
                std::fprintf(stderr, "%s: no reader of %s came before the end of the run\n",
                             program, o_.output.c_str());
                return -1;
            }
        }
        if (fd < 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
            std::fprintf(stderr, "%s: cannot write %s: %s\n", program, o_.output.c_str(),
                         std::strerror(errno));
            if (fd >= 0) close(fd);
            return -1;
        }
        return fd;
    }

    static void catch_signals() {
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
        signal(SIGPIPE, SIG_IGN);
    }

    // One pass of the main thread; false when the run ends.
    bool poll_once(tool_clock::time_point now) {
        report_position(now);
        // Everything queued so far: what came after now is still before this pass's end.
        if (!handle_queued(tool_clock::time_point::max())) return false;
        const stream_figures figures = shared_.stats.figures();
        note_silence(figures, now);
        note_nmea_source();
        if (const int error = shared_.write_error.load(); error != 0) {
            tell(std::string("cannot write the corrections: ") + std::strerror(error));
            failed_ = true;
            return false;
        }
        for (const std::string &news : check_.news(figures, now)) tell(news);
        show_status(figures, now);
        return true;
    }

    // The position of --position, once a second.
    void report_position(tool_clock::time_point now) {
        if (!o_.have_position || now < next_gga_) return;
        zr_ntrip_send_nmea(make_gga(o_.latitude, o_.longitude, o_.height, utc_now_ms()).c_str());
        next_gga_ = std::max(next_gga_ + std::chrono::seconds(1), now);
    }

    // The library's log lines and events written up to until, in the order they happened
    // (each keeps its own time); false when the run ends on an event. Later ones are
    // dropped: only the stop's own step writes after the run's end.
    bool handle_queued(tool_clock::time_point until) {
        const std::vector<log_line> lines = take_log_lines();
        const std::vector<tool_event> events = take_events();
        size_t l = 0, e = 0;
        bool going = true;
        while (l < lines.size() || e < events.size()) {
            const bool line_first =
                e == events.size() || (l < lines.size() && lines[l].at <= events[e].at);
            const tool_clock::time_point at = line_first ? lines[l].at : events[e].at;
            if (at > until) break;
            if (line_first) {
                const log_line &line = lines[l++];
                if (forward_log_ && log_level_of(line.text) >= o_.log_level)
                    status_.message(printable(line.text), line.at);
            } else if (going) {
                going = on_tool_event(events[e++]);
            } else {
                ++e;
            }
        }
        return going;
    }

    // One event of the library into the link's record and the history; false when the run
    // ends on it.
    bool on_tool_event(const tool_event &e) {
        link_.on_event(e);
        if (e.kind == ZR_NTRIP_EVENT_STATE_CHANGED) check_.state(e.state, e.at);
        if (e.kind == ZR_NTRIP_EVENT_LINK_LOST) check_.lost();
        if (e.kind == ZR_NTRIP_EVENT_CONNECTED) {
            connected_at_ = e.at;
            told_no_position_ = false;
            told_silent_ = false;
            corrected_ = false;
        }
        if (e.kind == ZR_NTRIP_EVENT_FIRST_CORRECTION) corrected_ = true;
        status_.history(event_text(e, host_port_, o_.interval), e.at);
        if (e.kind == ZR_NTRIP_EVENT_LOGIN_REFUSED) {
            // An answer is a refusal; none (a time-out, a close) is a login left unanswered.
            if (e.reason.empty()) ++unanswered_;
            else ++refusals_;
            tell(refused_text(e), e.at);
        } else if (e.kind == ZR_NTRIP_EVENT_CONNECT_FAILED) {
            return on_connect_failed(e);
        } else if (e.kind == ZR_NTRIP_EVENT_REPORT_FAILED && e.code == ZR_GGA_ERR_EMPTY &&
                   !told_no_position_) {
            status_.history("no position to report yet: the caster streams after the first one",
                            e.at);
            told_no_position_ = true;
        }
        return true;
    }

    // A host the library cannot reach ends the run; any other failure is tried again.
    bool on_connect_failed(const tool_event &e) {
        const bool unresolved = e.reason == "get host err.";
        last_connect_failure_ = unresolved    ? "the host name is unknown"
                                : e.code != 0 ? socket_code_text(e.code)
                                              : printable(e.reason);
        if (unresolved && only_ipv6(o_.host)) {
            tell("the host " + o_.host +
                 " has IPv6 addresses only, and the library connects over IPv4 "
                 "only: give a caster reachable over IPv4");
            exit_code_ = exit_usage;
            return false;
        }
        tell((unresolved ? "cannot resolve the host " + o_.host
                         : "cannot connect to " + host_port_ + ": " + last_connect_failure_) +
                 "; trying again",
             e.at);
        return true;
    }

    // Silent: a login whose corrections came stops sending them for a while.
    void note_silence(const stream_figures &figures, tool_clock::time_point now) {
        if (!link_.logged_in() || !corrected_) return;
        const auto heard = std::max(figures.last_data, link_.login_start());
        const bool silent = now - heard >= silent_after_;
        if (silent && !told_silent_) {
            char text[64];
            std::snprintf(text, sizeof text, "silent: no data for %.1f s",
                          std::chrono::duration<double>(now - heard).count());
            status_.history(text);
        }
        told_silent_ = silent;
    }

    // What went wrong with --nmea's source, told once each.
    void note_nmea_source() {
        if (nmea_fd_ < 0) return;
        if (!told_drops_ && nmea_.dropped() > 0) {
            tell("position lines dropped from " + o_.nmea + ": " + drops_text(nmea_) +
                 " (the summary counts them all)");
            told_drops_ = true;
        }
        if (!told_restamp_ && nmea_.restamping.load()) {
            tell(o_.nmea + " ended after " + std::to_string(nmea_.reported.load()) +
                 " GGA sentences: its last position goes on being reported every second "
                 "with the current time");
            told_restamp_ = true;
        }
        if (!told_no_gga_ && nmea_.ended.load() && nmea_.reported.load() == 0) {
            tell(o_.nmea +
                 " ended without a valid GGA sentence: no position was reported, "
                 "and the caster streams only after one");
            told_no_gga_ = true;
        }
    }

    // The history's status line every --status-interval, the live one on a terminal.
    void show_status(const stream_figures &figures, tool_clock::time_point now) {
        if (o_.status_interval > 0 && now >= next_status_line_) {
            tell("status " + status_line(figures, link_, now));
            next_status_line_ += status_every_;
            if (next_status_line_ <= now) next_status_line_ = now + status_every_;
        }
        if (now >= next_status_) {
            status_.show(status_line(figures, link_, now));
            next_status_ = now + status_step;
        }
    }

    // A message of the tool: its name, then the text.
    void tell(const std::string &text, tool_clock::time_point at = tool_clock::now()) {
        status_.message(std::string(program) + ": " + text, at);
    }

    const client_options &o_;
    shared_run shared_;
    status_writer status_;
    const bool forward_log_ = o_.log_level <= 3;
    std::string password_;
    std::string first_gga_;  // what first_position points to until the worker takes it
    int nmea_fd_ = -1;
    bool nmea_paced_ = false;
    nmea_counts nmea_;
    std::thread nmea_thread_;
    link_tracker link_;
    stream_check check_;
    const std::string host_port_;
    const tool_clock::duration silent_after_;
    const tool_clock::duration status_every_;
    tool_clock::time_point start_{};
    tool_clock::time_point end_{};
    tool_clock::time_point next_gga_{};
    tool_clock::time_point next_status_{};
    tool_clock::time_point next_status_line_{};
    unsigned refusals_ = 0;
    unsigned unanswered_ = 0;
    std::string last_connect_failure_;
    tool_clock::time_point deadline_{};
    serial_line serial_out_;
    serial_line serial_nmea_;
    bool told_restamp_ = false;
    bool up_at_end_ = false;
    bool login_pending_at_end_ = false;
    tool_clock::time_point connected_at_{};  // the last connect's event
    tool_clock::time_point lost_at_end_{};
    bool failed_ = false;
    int stdout_flags_ = -1;  // standard output's flags before the run, when it changed them
    std::optional<int> exit_code_;
    bool told_drops_ = false;
    bool told_no_gga_ = false;
    bool told_no_position_ = false;
    bool told_silent_ = false;
    bool corrected_ = false;  // a correction came in this login
};

}  // namespace

int main(int argc, char **argv) {
    // The password is in this process's memory: no core dump may keep it.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    client_options o;
    if (const auto done = parse_options(argc, argv, o)) return *done;
    client_run run(o);
    if (const auto done = run.set_up()) return *done;
    if (const auto done = run.start()) return *done;
    run.run_until_end();
    run.stop();
    return run.report();
}
