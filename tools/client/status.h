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

#include "tools/common/rtcm3.h"

namespace zr_tools {

using tool_clock = std::chrono::steady_clock;

struct stream_figures {
    uint64_t bytes = 0;
    uint64_t frames = 0;        // good RTCM 3 frames
    uint64_t crc_failures = 0;  // candidates whose CRC-24Q did not match
    uint64_t outside = 0;       // bytes in no good frame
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

// The client state over time, from a poll of zr_ntrip_get_ConnectState and the library's
// error lines. A lost link may be logged in again within milliseconds (or only after the
// worker's one-second pause, with the state unchanged meanwhile), too fast or too late for a
// poll to see it; the error line that tells of the loss marks it instead.
class link_tracker {
public:
    // state: the value polled at now.
    void observe(int32_t state, tool_clock::time_point now);
    // A log line at now told of a lost link.
    void lost(tool_clock::time_point now);
    int32_t state() const { return state_; }
    // Seconds spent logged in (authenticated or streaming) until now.
    double connected_seconds(tool_clock::time_point now) const;
    // Logins after the first one.
    unsigned reconnections() const { return logins_ > 0 ? logins_ - 1 : 0; }

private:
    int32_t state_ = -1;
    bool logged_in_ = false;
    unsigned logins_ = 0;
    tool_clock::duration connected_{};
    tool_clock::time_point since_{};
    tool_clock::time_point settle_{};  // until then a logged-in state is the old login's
};

// True for the library's error lines that tell of a lost link.
bool tells_of_lost_link(const std::string &line);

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

// What the client says of a caster's answer to the login that is not the acceptance
// ("ICY 200 OK"), status being its first line (control characters shown as escapes):
// the refusal with a hint, or that the answer is not of this protocol (an NTRIP 2 caster's
// "HTTP/1.1 200 OK", a source table). Ends in "; trying again".
std::string refusal_text(const std::string &status);

// "1005:2 1074:10" (ascending types).
std::string types_text(const std::map<uint16_t, uint64_t> &types);

}  // namespace zr_tools
