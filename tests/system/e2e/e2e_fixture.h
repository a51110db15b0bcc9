// The whole client against the loopback caster, through the public interface only: consent,
// start, position sentences, the connection state, stop, and the log callback. The library
// keeps one client per process, so the collectors below are process-wide; each test starts
// them empty, and with the position store as at load, so the tests of a program pass in any
// order, each in a process of its own or all in one.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "caster_sessions.h"
#include "e2e_subscription.h"
#include "link/gga_store.h"
#include "loopback_caster.h"
#include "pattern.h"
#include "proc_counts.h"
#include "refusing_port.h"
#include "zr_ntrip.h"

namespace zr_test {

using namespace std::chrono_literals;

struct timed_line {
    std::string text;
    caster_clock::time_point at;
};

// Everything the library hands to its two callbacks, with arrival times.
class observed {
  public:
    static observed &get() {
        static observed o;
        return o;
    }

    static void on_rtcm(const char *data, uint32_t length) {
        observed &o = get();
        if (o.stopped_.load()) o.after_stop_.fetch_add(1);
        std::lock_guard<std::mutex> g(o.mutex_);
        o.deliveries_.emplace_back(data, data + length);
        o.delivered_bytes_ += length;
    }
    static void on_log(const char *line, uint32_t length) {
        observed &o = get();
        std::lock_guard<std::mutex> g(o.mutex_);
        o.lines_.push_back(timed_line{std::string(line, length), caster_clock::now()});
    }

    std::vector<std::vector<uint8_t>> deliveries() const {
        std::lock_guard<std::mutex> g(mutex_);
        return deliveries_;
    }
    size_t delivered_bytes() const {
        std::lock_guard<std::mutex> g(mutex_);
        return delivered_bytes_;
    }
    size_t delivery_count() const {
        std::lock_guard<std::mutex> g(mutex_);
        return deliveries_.size();
    }
    std::vector<timed_line> lines() const {
        std::lock_guard<std::mutex> g(mutex_);
        return lines_;
    }
    // Lines whose call-site number is `number`, from index `from` of the whole log.
    std::vector<timed_line> numbered(int number, size_t from = 0) const {
        const std::string head = std::to_string(number) + " [";
        std::vector<timed_line> out;
        auto all = lines();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].text.compare(0, head.size(), head) == 0) out.push_back(all[i]);
        return out;
    }
    size_t line_count() const {
        std::lock_guard<std::mutex> g(mutex_);
        return lines_.size();
    }
    // Callbacks with correction data that ran after mark_stopped().
    int after_stop() const { return after_stop_.load(); }
    void mark_stopped() { stopped_.store(true); }
    void mark_started() { stopped_.store(false); }
    // Forgets what earlier tests saw (no callback runs: their clients are stopped).
    void reset() {
        std::lock_guard<std::mutex> g(mutex_);
        deliveries_.clear();
        delivered_bytes_ = 0;
        lines_.clear();
        stopped_.store(false);
        after_stop_.store(0);
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::vector<uint8_t>> deliveries_;
    size_t delivered_bytes_ = 0;
    std::vector<timed_line> lines_;
    std::atomic<bool> stopped_{false};
    std::atomic<int> after_stop_{0};
};

// Polls pred every 2 ms for at most limit.
inline bool eventually(const std::function<bool()> &pred, std::chrono::milliseconds limit) {
    const auto until = caster_clock::now() + limit;
    while (caster_clock::now() < until) {
        if (pred()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return pred();
}

inline double ms_between(caster_clock::time_point a, caster_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// A listener on 127.0.0.1 whose accept queue is full: a further connect's handshake gets
// no answer, as from a host that never answers.
class unanswering_host {
  public:
    unanswering_host() {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(listen_fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            listen(listen_fd_, 0) != 0 ||
            getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        // Fills the queue; it is never accepted.
        filler_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (connect(filler_fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) port_ = 0;
    }
    ~unanswering_host() {
        if (filler_fd_ >= 0) ::close(filler_fd_);
        if (listen_fd_ >= 0) ::close(listen_fd_);
    }
    unanswering_host(const unanswering_host &) = delete;
    unanswering_host &operator=(const unanswering_host &) = delete;
    int32_t port() const { return port_; }

  private:
    int listen_fd_ = -1;
    int filler_fd_ = -1;
    int32_t port_ = 0;
};

// A port on 127.0.0.1 where nothing listens (see refusing_port).
inline int32_t absent_port() { return refusing_port(); }

// Consent and the log for a test; the client is stopped when the test ends.
class e2e : public ::testing::Test {
  protected:
    void SetUp() override {
        seen().reset();
        // A sentence outlives the stop; no client runs here, so the store of an earlier test
        // is emptied without its lock.
        zr::gga_store_clear(zr::library_client());
        zr_ntrip_setUserAgreePrivacy(1);
        ASSERT_EQ(zr_ntrip_start_log(0, &observed::on_log), 1);
    }
    void TearDown() override {
        zr_ntrip_stop();
        zr_ntrip_stop_log();
        zr_ntrip_setUserAgreePrivacy(0);
    }

    static observed &seen() { return observed::get(); }

    static void start(const ntrip_settings &s, const char *sentence = gga) {
        seen().mark_started();
        ASSERT_EQ(zr_ntrip_start(&s, &observed::on_rtcm), 1);
        if (sentence != nullptr) { ASSERT_EQ(zr_ntrip_send_nmea(sentence), 1); }
    }

    // Stops the client; answers how long the call took.
    static double stop_ms() {
        const auto t0 = caster_clock::now();
        EXPECT_EQ(zr_ntrip_stop(), 1);
        const double took = ms_between(t0, caster_clock::now());
        seen().mark_stopped();
        return took;
    }
};

}  // namespace zr_test
