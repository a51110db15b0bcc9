#include "tools/client/status.h"

#include <cstdio>

#include "zr_ntrip.h"

namespace zr_tools {

void stream_stats::feed(const uint8_t *data, size_t size) {
    std::lock_guard<std::mutex> g(mutex_);
    figures_.bytes += size;
    figures_.any = true;
    figures_.last_data = tool_clock::now();
    rtcm3_scan(&scanner_, data, size, &stream_stats::on_frame, this);
    figures_.outside = scanner_.outside;
}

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

void link_tracker::lost(tool_clock::time_point now) {
    if (logged_in_) connected_ += now - since_;
    logged_in_ = false;
    // The worker pauses a second before it logs in again; until then the state may still
    // show the old login.
    settle_ = now + std::chrono::milliseconds(900);
}

bool tells_of_lost_link(const std::string &line) {
    // A failed position report is not among them: without a position the login stays.
    for (const char *text : {"zr_gnss_ntrip_recv fail", "socket is disconnected", "zr_check_sk_status fail"})
        if (line.find(text) != std::string::npos) return true;
    return false;
}

void link_tracker::observe(int32_t state, tool_clock::time_point now) {
    const bool in = (state == NTRIP_STATE_AUTHENTICATED || state == NTRIP_STATE_STREAMING) &&
                    (logged_in_ || now >= settle_);
    if (in && !logged_in_) {
        ++logins_;
        since_ = now;
    } else if (!in && logged_in_) {
        connected_ += now - since_;
    }
    logged_in_ = in;
    state_ = state;
}

double link_tracker::connected_seconds(tool_clock::time_point now) const {
    tool_clock::duration total = connected_;
    if (logged_in_) total += now - since_;
    return std::chrono::duration<double>(total).count();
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

std::string clock_text(double seconds) {
    const long long s = static_cast<long long>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

double kilobytes_per_second(const stream_figures &f, double seconds) {
    return seconds > 0 ? static_cast<double>(f.bytes) / 1000.0 / seconds : 0.0;
}

}  // namespace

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
    if (!told_not_frames_ && f.bytes == 0 && streaming_ && now - since_ >= patience_) {
        told_not_frames_ = true;
        char text[256];
        std::snprintf(text, sizeof text,
                      "the caster's stream is not encrypted frames: is this caster one that "
                      "serves this library? (streaming for %.0f s without a loss, and not one "
                      "frame came)",
                      std::chrono::duration<double>(now - since_).count());
        out.emplace_back(text);
    }
    if (!told_no_rtcm_ && f.frames == 0 && (f.bytes >= 1024 || (at_end && f.bytes > 0))) {
        told_no_rtcm_ = true;
        out.push_back("the caster's frames decrypt to no valid RTCM 3 (" +
                      std::to_string(f.bytes) +
                      " bytes, not one frame with a right CRC-24Q): is the cipher key the "
                      "caster's? (--key-file)");
    }
    return out;
}

std::string refusal_text(const std::string &status) {
    auto has = [&status](const char *piece) { return status.find(piece) != std::string::npos; };
    const bool http = status.rfind("HTTP/", 0) == 0;
    std::string text;
    if (http && has(" 200")) {
        text = "the caster answered " + status +
               ", an NTRIP 2 answer: this client speaks only to casters that serve this "
               "library (they accept with ICY 200 OK)";
    } else if (status.rfind("SOURCETABLE", 0) == 0) {
        text = "the caster answered with its source table (" + status +
               "): no such mount point";
    } else {
        std::string hint;
        if (has(" 401"))
            hint = " (check the user, the password and the cipher key; a caster that checks the "
                   "password as plain text, not in this library's encrypted form, refuses every "
                   "login)";
        else if (has(" 404"))
            hint = " (no such mount point)";
        text = "the caster refused the login: " + status + hint;
    }
    return text + "; trying again";
}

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
    char age[32] = "-";
    if (f.any)
        std::snprintf(age, sizeof age, "%.1fs",
                      std::chrono::duration<double>(now - f.last_data).count());
    char head[256];
    std::snprintf(head, sizeof head,
                  "%-13s %s  %llu B  %llu frames  %.2f kB/s  last %s  reconn %u  crc-fail %llu",
                  state_name(link.state()).c_str(), clock_text(connected).c_str(),
                  static_cast<unsigned long long>(f.bytes),
                  static_cast<unsigned long long>(f.frames),
                  kilobytes_per_second(f, connected), age, link.reconnections(),
                  static_cast<unsigned long long>(f.crc_failures));
    std::string line = head;
    if (!f.types.empty()) line += "  " + types_text(f.types);
    return line;
}

std::string summary_text(const stream_figures &f, const link_tracker &link, double run_seconds,
                         tool_clock::time_point now) {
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
