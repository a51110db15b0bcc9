#include "tools/client/status.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "zr_ntrip.h"
#include "zr_socket.h"

namespace zr_tools {

// The lock is held over the whole scan, so a reader sees a delivery's bytes together with the
// frames it completed, never the one without the other.
void stream_stats::feed(const uint8_t *data, size_t size) {
    std::lock_guard<std::mutex> g(mutex_);
    figures_.bytes += size;
    ++figures_.deliveries;
    figures_.any = true;
    figures_.last_data = tool_clock::now();
    rtcm3_scan(&scanner_, data, size, &stream_stats::on_frame, this);
    // Copied over the old figure, not added: scanner_ is set up once in the constructor and lives
    // as long as the object.
    figures_.outside = scanner_.outside;
}

// Handed to rtcm3_scan by feed, which already holds mutex_. Taking the lock here too would
// deadlock, as std::mutex is not recursive. Failed candidates return before the type is counted,
// so the counts in types add up to frames.
void stream_stats::on_frame(const rtcm3_frame *frame, void *self) {
    stream_figures &f = static_cast<stream_stats *>(self)->figures_;
    if (!frame->crc_ok) {
        ++f.crc_failures;
        return;
    }
    ++f.frames;
    ++f.types[frame->type];
}

stream_figures stream_stats::figures() const {
    std::lock_guard<std::mutex> g(mutex_);
    return figures_;
}

void link_tracker::close_login(tool_clock::time_point at) {
    if (logged_in_) {
        connected_ += at - since_;
        lost_at_ = at;
    }
    logged_in_ = false;
}

void link_tracker::on_event(const tool_event &e) {
    state_ = e.state;
    switch (e.kind) {
    case ZR_NTRIP_EVENT_CONNECTED:
        // Closes a login still open when the next is accepted without a loss reported between;
        // otherwise moving since_ would drop its time.
        close_login(e.at);
        logged_in_ = true;
        waiting_ = false;
        ++logins_;
        since_ = e.at;
        break;
    case ZR_NTRIP_EVENT_LINK_LOST: close_login(e.at); break;
    case ZR_NTRIP_EVENT_RETRY_WAIT:
        close_login(e.at);
        waiting_ = true;
        break;
    case ZR_NTRIP_EVENT_STATE_CHANGED:
        // Both comparisons rely on the numeric order of the state constants. A change to CONNECTED
        // meets both: it ends the old login and also the wait.
        if (e.state < NTRIP_STATE_AUTHENTICATED) close_login(e.at);
        if (e.state >= NTRIP_STATE_CONNECTED) waiting_ = false;
        break;
    // A refused login or a failed connect is always followed by the pause before the next
    // login: the client waits from here on (the state stays as it was, CONNECTED after a
    // refusal, although no connection is held).
    case ZR_NTRIP_EVENT_LOGIN_REFUSED:
    case ZR_NTRIP_EVENT_CONNECT_FAILED: waiting_ = true; break;
    default: break;
    }
}

void link_tracker::end(tool_clock::time_point now) {
    close_login(now);
    waiting_ = false;
    state_ = NTRIP_STATE_CLOSED;
}

std::string link_tracker::state_text() const {
    return waiting_ ? "waiting to retry" : state_name(state_);
}

// Closed logins plus the open one, which is not stored: after a login of 40 s and a second one
// accepted 5 s ago this gives 45.
double link_tracker::connected_seconds(tool_clock::time_point now) const {
    tool_clock::duration total = connected_;
    if (logged_in_) total += now - since_;
    return std::chrono::duration<double>(total).count();
}

std::string utc_stamp(std::chrono::system_clock::time_point t) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    // The stamp's whole seconds come from strftime, so only the rest within the second is wanted
    // here: 1234 ms after the epoch leaves 234, printed as ".234".
    const long ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    char out[48];
    std::snprintf(out, sizeof out, "%s.%03ldZ", text, ms);
    return out;
}

std::string event_text(const tool_event &e, const std::string &host_port, long interval_s) {
    char text[256];
    switch (e.kind) {
    case ZR_NTRIP_EVENT_STATE_CHANGED:
        return e.state == NTRIP_STATE_CONNECTED ? "connected to " + host_port : "";
    case ZR_NTRIP_EVENT_CONNECTED: return "accepted: logged in";
    case ZR_NTRIP_EVENT_FIRST_CORRECTION: return "streaming: the first correction of this login";
    case ZR_NTRIP_EVENT_LINK_LOST:
        switch (e.cause) {
        case ZR_NTRIP_LOST_SILENCE:
            std::snprintf(text, sizeof text, "link lost: silent for %ld s", interval_s + 2);
            return text;
        case ZR_NTRIP_LOST_CLOSED: return "link lost: the caster closed the connection";
        case ZR_NTRIP_LOST_RESET: return "link lost: the connection was reset";
        default:
            return "link lost: " + socket_code_text(e.code) +
                   (e.reason.empty() ? std::string() : ", " + e.reason);
        }
    case ZR_NTRIP_EVENT_RETRY_WAIT:
        std::snprintf(text, sizeof text, "retrying in %.1f s", e.code / 1000.0);
        return text;
    case ZR_NTRIP_EVENT_REPORT_FAILED:
        if (e.code == ZR_GGA_ERR_EMPTY) return "";  // told once by the caller
        return "position report failed" + (e.reason.empty() ? std::string() : ": " + e.reason);
    default: return "";  // refusals and failed connects are messages of their own
    }
}

std::string state_name(int32_t state) {
    switch (state) {
    case NTRIP_STATE_IDLE: return "IDLE";
    case NTRIP_STATE_INIT: return "INIT";
    case NTRIP_STATE_CONNECTED: return "CONNECTED";
    case NTRIP_STATE_AUTHENTICATED: return "AUTHENTICATED";
    case NTRIP_STATE_STREAMING: return "STREAMING";
    case NTRIP_STATE_CLOSED: return "CLOSED";
    default: return std::to_string(state);
    }
}

namespace {

// Cuts the fraction and lets the hours grow past two digits, with no days: 3725.9 gives
// "01:02:05", 360000 gives "100:00:00".
std::string clock_text(double seconds) {
    const long long s = static_cast<long long>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

// A kilobyte is 1000 bytes here: 250000 bytes in 50 s are 5.0. Before the first login the time is
// zero, and the rate is then 0 rather than a division by zero.
double kilobytes_per_second(const stream_figures &f, double seconds) {
    return seconds > 0 ? static_cast<double>(f.bytes) / 1000.0 / seconds : 0.0;
}

}  // namespace

// May be called on every poll: since_ moves only on the step into STREAMING, so repeated calls do
// not restart the patience. After lost() or another state the next STREAMING starts it afresh.
void stream_check::state(int32_t state, tool_clock::time_point now) {
    if (state != NTRIP_STATE_STREAMING) {
        streaming_ = false;
    } else if (!streaming_) {
        streaming_ = true;
        since_ = now;
    }
}

std::vector<std::string> stream_check::news(const stream_figures &f, tool_clock::time_point now,
                                            bool at_end) {
    std::vector<std::string> out;
    // Another protocol's stream may hold "NK" by chance, which the library takes for a frame
    // and delivers once, as garbage; a caster under another key has every frame delivered.
    const bool stray = f.frames == 0 && f.deliveries < 3;
    // With an interval of 1 s this is due after 4 s of unbroken streaming. Up to two deliveries
    // without a good frame still count as stray, so they do not hold the message back.
    if (!told_not_frames_ && (f.bytes == 0 || stray) && streaming_ && now - since_ >= patience_) {
        told_not_frames_ = true;
        char text[256];
        std::snprintf(text, sizeof text,
                      "the caster's stream is not encrypted frames: is this caster one that "
                      "serves this library? (streaming for %.0f s without a loss, and not one "
                      "frame came)",
                      std::chrono::duration<double>(now - since_).count());
        out.emplace_back(text);
    }
    // Must follow the check above, whose message rules this one out for good. Three deliveries of
    // 400 bytes without a good frame are enough (1200 bytes); a single one of 5000 is stray and
    // waits for at_end, when any byte will do. One good frame in the figures keeps it silent.
    if (!told_no_rtcm_ && !told_not_frames_ && f.frames == 0 &&
        ((f.bytes >= 1024 && !stray) || (at_end && f.bytes > 0))) {
        told_no_rtcm_ = true;
        out.push_back("the caster's frames decrypt to no valid RTCM 3 (" + std::to_string(f.bytes) +
                      " bytes, not one frame with a right CRC-24Q): is the cipher key the "
                      "caster's? (--key-file)");
    }
    return out;
}

std::string refusal_text(const std::string &status) {
    auto has = [&status](const char *piece) { return status.find(piece) != std::string::npos; };
    // rfind from position 0 matches only a prefix. An HTTP answer other than 200 falls through to
    // the refusal branch below and gets its hint there.
    const bool http = status.rfind("HTTP/", 0) == 0;
    std::string text;
    if (http && has(" 200")) {
        text = "the caster answered " + status +
               ", an NTRIP 2 answer: this client speaks only to casters that serve this "
               "library (they accept with ICY 200 OK)";
    } else if (status.rfind("SOURCETABLE", 0) == 0) {
        text = "the caster answered with its source table (" + status + "): no such mount point";
    } else {
        std::string hint;
        if (has(" 401"))
            hint =
                " (check the user, the password and the cipher key; a caster that checks the "
                "password as plain text, not in this library's encrypted form, refuses every "
                "login)";
        else if (has(" 404")) hint = " (no such mount point)";
        text = "the caster refused the login: " + status + hint;
    }
    return text + "; trying again";
}

namespace {

struct bsd_code {
    int32_t code;
    int platform;
};

// The errors the socket layer answers in their BSD numbers (zr_socket.h).
constexpr bsd_code bsd_codes[] = {
    {ZR_SK_BSD_EDEADLK, EDEADLK},
    {ZR_SK_BSD_EAGAIN, EAGAIN},
    {ZR_SK_BSD_EINPROGRESS, EINPROGRESS},
    {ZR_SK_BSD_ENOTSOCK, ENOTSOCK},
    {ZR_SK_BSD_ENOPROTOOPT, ENOPROTOOPT},
    {ZR_SK_BSD_EPROTONOSUPPORT, EPROTONOSUPPORT},
    {ZR_SK_BSD_EAFNOSUPPORT, EAFNOSUPPORT},
    {ZR_SK_BSD_EADDRINUSE, EADDRINUSE},
    {ZR_SK_BSD_ENETUNREACH, ENETUNREACH},
    {ZR_SK_BSD_ENOBUFS, ENOBUFS},
    {ZR_SK_BSD_EISCONN, EISCONN},
    {ZR_SK_BSD_ENOTCONN, ENOTCONN},
    {ZR_SK_BSD_ETIMEDOUT, ETIMEDOUT},
    {ZR_SK_BSD_ECONNREFUSED, ECONNREFUSED},
    {ZR_SK_BSD_ENOLCK, ENOLCK},
};

std::string lower_first(std::string text) {
    // "Connection refused" reads "connection refused" inside a sentence.
    if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) &&
        std::islower(static_cast<unsigned char>(text[1])))
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

}  // namespace

std::string socket_code_text(int32_t code) {
    switch (code) {
    case ZR_SK_ERR_MODE: return "the socket could not be switched to non-blocking";
    case ZR_SK_ERR_SELECT: return "the wait for data failed";
    case ZR_SK_ERR_RECV: return "the receive failed";
    case ZR_SK_ERR_TIMEOUT: return "timed out";
    case ZR_SK_ERR_CLOSED: return "the caster closed the connection";
    case ZR_SK_ERR_EPERM: return lower_first(std::strerror(EPERM));
    case ZR_SK_ERR_STOPPED: return "stopped";
    default: break;
    }
    // The connect's wait: a blocking connect that gave up is EINPROGRESS in the layer's
    // numbering.
    if (code == ZR_SK_BSD_EINPROGRESS) return "no answer to the connection (timed out)";
    for (const bsd_code &b : bsd_codes)
        if (b.code == code) return lower_first(std::strerror(b.platform));
    if (code > 0 && code < 1000) return lower_first(std::strerror(code));
    return "socket code " + std::to_string(code);
}

// The map's order gives the ascending types; no types give an empty string.
std::string types_text(const std::map<uint16_t, uint64_t> &types) {
    std::string out;
    for (const auto &[type, count] : types) {
        if (!out.empty()) out += ' ';
        out += std::to_string(type) + ":" + std::to_string(count);
    }
    return out;
}

std::string status_line(const stream_figures &f, const link_tracker &link,
                        tool_clock::time_point now) {
    const double connected = link.connected_seconds(now);
    // Stays "-" until data has come, as last_data means nothing before that.
    char age[32] = "-";
    if (f.any)
        std::snprintf(age, sizeof age, "%.1fs",
                      std::chrono::duration<double>(now - f.last_data).count());
    char head[256];
    std::snprintf(head, sizeof head,
                  "%-16s %s  %llu B  %llu frames  %.2f kB/s  last %s  reconn %u  crc-fail %llu",
                  link.state_text().c_str(), clock_text(connected).c_str(),
                  static_cast<unsigned long long>(f.bytes),
                  static_cast<unsigned long long>(f.frames), kilobytes_per_second(f, connected),
                  age, link.reconnections(), static_cast<unsigned long long>(f.crc_failures));
    // The types are appended outside the fixed buffer, since their text grows with each new type
    // and would be cut off in it.
    std::string line = head;
    if (!f.types.empty()) line += "  " + types_text(f.types);
    return line;
}

std::string summary_text(const stream_figures &f, const link_tracker &link, double run_seconds,
                         tool_clock::time_point now) {
    // The rate is taken over the time logged in, not the whole run: 500000 bytes in a run of 120 s
    // with 100 s connected give 5.00 kB/s.
    const double connected = link.connected_seconds(now);
    char text[1024];
    std::snprintf(text, sizeof text,
                  "summary: ran %.1f s, connected %.1f s, %u reconnections\n"
                  "summary: received %llu bytes, %.2f kB/s\n"
                  "summary: %llu RTCM 3 frames, %llu CRC failures, %llu bytes outside frames\n",
                  run_seconds, connected, link.reconnections(),
                  static_cast<unsigned long long>(f.bytes), kilobytes_per_second(f, connected),
                  static_cast<unsigned long long>(f.frames),
                  static_cast<unsigned long long>(f.crc_failures),
                  static_cast<unsigned long long>(f.outside));
    return std::string(text) + "summary: message types " +
           (f.types.empty() ? std::string("none") : types_text(f.types)) + "\n";
}

}  // namespace zr_tools
