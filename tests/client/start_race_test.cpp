// Application threads that start and stop the client at the same moment: of two starts
// exactly one answers 1, of two stops exactly one answers 1, a start racing a stop leaves
// the client in one state or the other, and exactly one worker runs per successful start.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "client_fixture.h"
#include "client_settings.h"
#include "log_capture.h"
#include "zr_ntrip.h"

using namespace zr_test;

namespace {

constexpr int rounds = 100;

const std::string worker_start = "282 [NTRIP] ntrip_client_controller start!";
const std::string stop_line = "54 [INTERFACE] zr_ntrip_stop";

int32_t start_client() {
    static const ntrip_settings s = good_settings();
    return zr_ntrip_start(&s, &ignore_rtcm);
}

// Runs a and b on two threads released together; answers their results.
std::pair<int32_t, int32_t> race(const std::function<int32_t()> &a,
                                 const std::function<int32_t()> &b) {
    std::atomic<int> waiting{2};
    int32_t ra = 0;
    int32_t rb = 0;
    auto run = [&waiting](const std::function<int32_t()> &fn, int32_t &out) {
        waiting.fetch_sub(1);
        while (waiting.load() != 0) std::this_thread::yield();
        out = fn();
    };
    std::thread ta(run, std::cref(a), std::ref(ra));
    std::thread tb(run, std::cref(b), std::ref(rb));
    ta.join();
    tb.join();
    return {ra, rb};
}

size_t count(const log_capture &log, const std::string &line) {
    size_t n = 0;
    for (const auto &l : log.lines()) n += l == line ? 1 : 0;
    return n;
}

class start_race : public client_fixture {
  protected:
    void SetUp() override {
        client_fixture::SetUp();
        zr_ntrip_setUserAgreePrivacy(1);
    }
    log_capture log{1};
};

TEST_F(start_race, of_two_starts_exactly_one_answers_1_and_one_worker_runs) {
    for (int i = 0; i < rounds; ++i) {
        log.clear();
        const auto [a, b] = race(start_client, start_client);
        ASSERT_EQ(a + b, 1) << "round " << i << ": starts answered " << a << " and " << b;
        ASSERT_TRUE(a == 0 || b == 0) << "round " << i;
        ASSERT_EQ(zr_ntrip_stop(), 1) << "round " << i;
        ASSERT_EQ(count(log, worker_start), 1u) << "round " << i << ": workers started";
    }
}

TEST_F(start_race, of_two_stops_exactly_one_answers_1) {
    for (int i = 0; i < rounds; ++i) {
        ASSERT_EQ(start_client(), 1) << "round " << i;
        log.clear();
        const auto [a, b] = race(zr_ntrip_stop, zr_ntrip_stop);
        ASSERT_EQ(a + b, 1) << "round " << i << ": stops answered " << a << " and " << b;
        ASSERT_TRUE(a == 0 || b == 0) << "round " << i;
        ASSERT_EQ(count(log, stop_line), 1u) << "round " << i << ": stop sequences run";
        ASSERT_EQ(zr_ntrip_stop(), 0) << "round " << i << ": the client is stopped";
    }
}

// Whichever goes first, the client ends up stopped or running with one worker, and every
// worker that a start made is stopped exactly once.
TEST_F(start_race, start_against_stop_leaves_one_state_or_the_other) {
    for (const bool started_before : {false, true}) {
        for (int i = 0; i < rounds; ++i) {
            log.clear();
            if (started_before) ASSERT_EQ(start_client(), 1);
            const auto [start, stop] = race(start_client, zr_ntrip_stop);
            const std::string where =
                std::string(started_before ? "started" : "stopped") + " round " + std::to_string(i);
            ASSERT_TRUE(start == 0 || start == 1) << where << ": start answered " << start;
            ASSERT_TRUE(stop == 0 || stop == 1) << where << ": stop answered " << stop;
            // A running client is stopped exactly once, by the race or by this stop.
            const int32_t last = zr_ntrip_stop();
            ASSERT_EQ(stop + last, started_before ? 1 + start : start)
                << where << ": start " << start << ", stop " << stop << ", last stop " << last;
            ASSERT_EQ(count(log, worker_start), static_cast<size_t>(started_before + start))
                << where << ": workers started";
            ASSERT_EQ(zr_ntrip_get_ConnectState(), 0) << where;
        }
    }
}

}  // namespace
