// What zrntrip-client has seen: the correction bytes with the RTCM 3 frames found in them
// (fed on the library's worker thread), the client state as polled by the main thread, and
// the live status line and the closing summary made from both.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "crypto/rtcm3.h"
#include "zr_ntrip.h"

namespace zr_tools {

using tool_clock = std::chrono::steady_clock;

struct stream_figures {
    uint64_t bytes = 0;
    uint64_t deliveries = 0;             // callbacks of the library that carried them
    uint64_t frames = 0;                 // good RTCM 3 frames
    uint64_t crc_failures = 0;           // candidates whose CRC-24Q did not match
    uint64_t outside = 0;                // bytes in no good frame
    std::map<uint16_t, uint64_t> types;  // good frames per message type
    bool any = false;
    tool_clock::time_point last_data{};
};

// Correction bytes in, figures out; safe between one feeding thread and any readers.
class stream_stats {
  public:
    stream_stats() { rtcm3_scanner_init(&scanner_); }
    void feed(const uint8_t *data, size_t size);
    stream_figures figures() const;

  private:
    static void on_frame(const rtcm3_frame *frame, void *self);
    mutable std::mutex mutex_;
    rtcm3_scanner scanner_;
    stream_figures figures_;
};

// One event of the library (zr_ntrip_event), copied, with the time it came.
struct tool_event {
    int32_t kind = 0;
    int32_t state = 0;
    int32_t cause = 0;
    int32_t code = 0;
    std::string reason;
    tool_clock::time_point at{};
};

// The client's link over time, from the library's events: a login begins when the caster
// accepts it and ends when the link is lost (or the state falls below a login, or the worker
// waits to log in anew); between a wait's start and the next connect the link is "waiting to
// retry".
class link_tracker {
  public:
    void on_event(const tool_event &e);
    // Ends a login still open (the run's end).
    void end(tool_clock::time_point now);
    int32_t state() const { return state_; }
    bool logged_in() const { return logged_in_; }
    bool waiting() const { return waiting_; }
    // "waiting to retry" during the pause before a login, else the state's name.
    std::string state_text() const;
    // Seconds spent logged in until now.
    double connected_seconds(tool_clock::time_point now) const;
    unsigned logins() const { return logins_; }
    // When the current (or last) login was accepted.
    tool_clock::time_point login_start() const { return since_; }
    // Logins after the first one.
    unsigned reconnections() const { return logins_ > 0 ? logins_ - 1 : 0; }
    // When the last login ended (the epoch before any).
    tool_clock::time_point lost_at() const { return lost_at_; }

  private:
    void close_login(tool_clock::time_point at);
    int32_t state_ = NTRIP_STATE_INIT;
    bool waiting_ = false;
    bool logged_in_ = false;
    unsigned logins_ = 0;
    tool_clock::duration connected_{};
    tool_clock::time_point since_{};
    tool_clock::time_point lost_at_{};
};

// "IDLE", "INIT", "CONNECTED", "AUTHENTICATED", "STREAMING", "CLOSED" or the number.
std::string state_name(int32_t state);

// One line, no line end: state, time connected, bytes, frames, rate, age of the last data,
// reconnections, message types with counts, CRC failures.
std::string status_line(const stream_figures &f, const link_tracker &link,
                        tool_clock::time_point now);

// The closing summary, several lines each ending in '\n'.
std::string summary_text(const stream_figures &f, const link_tracker &link, double run_seconds,
                         tool_clock::time_point now);

// What the stream says about the caster, told once each: logged in and streaming (the
// first report sent) for interval + 3 s without a loss yet without one frame the library
// could decrypt (a caster of another protocol: its bytes keep the link alive, the library
// finds no frame header in them), or frames that decrypt to bytes without one CRC-valid
// RTCM 3 frame (the caster's cipher key is another).
class stream_check {
  public:
    explicit stream_check(long interval_s) : patience_(std::chrono::seconds(interval_s + 3)) {}
    // The client state as now known.
    void state(int32_t state, tool_clock::time_point now);
    // A logged-in link ended.
    void lost() { streaming_ = false; }
    // The messages due now; at_end tells what the figures show even before its time.
    std::vector<std::string> news(const stream_figures &f, tool_clock::time_point now,
                                  bool at_end = false);

  private:
    tool_clock::duration patience_;
    bool streaming_ = false;
    tool_clock::time_point since_{};
    bool told_not_frames_ = false;
    bool told_no_rtcm_ = false;
};

// The history's text for an event (without time stamp or program name); empty for the
// events the history does not show. host_port names the caster, interval_s the broadcast
// interval.
std::string event_text(const tool_event &e, const std::string &host_port, long interval_s);

// "2026-12-21T15:10:00.123Z": UTC, ISO 8601 to the millisecond.
std::string utc_stamp(std::chrono::system_clock::time_point t);

// What the client says of a caster's answer to the login that is not the acceptance
// ("ICY 200 OK"), status being its first line (control characters shown as escapes):
// the refusal with a hint, or that the answer is not of this protocol (an NTRIP 2 caster's
// "HTTP/1.1 200 OK", a source table). Ends in "; trying again".
std::string refusal_text(const std::string &status);

// A code of the library's socket layer in words ("connection refused" for 61): the layer's
// own codes, the errors it gives in BSD numbers, and the platform's numbers it passes on.
std::string socket_code_text(int32_t code);

// "1005:2 1074:10" (ascending types).
std::string types_text(const std::map<uint16_t, uint64_t> &types);

}  // namespace zr_tools
