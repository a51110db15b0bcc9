// The application interface from several threads at once while the worker streams from the
// loopback caster: start/stop cycles with callers of zr_ntrip_send_nmea,
// zr_ntrip_get_ConnectState and zr_ntrip_start_log/zr_ntrip_stop_log running all along, two
// starts racing, and log callbacks that are slow or call back into the library. Meant to be
// clean under ThreadSanitizer; every delivery must still be a whole frame of the stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "running_client.h"
#include "zr_platform.h"

namespace zr_test {
namespace {

// A caster that streams the same frames on every connection and holds it open.
caster_config streaming_caster(size_t frames) {
    caster_session session;
    session.stream = stream_of(frames, 96, 77);
    session.stream->split_at = {10, 300, 301, 700};
    return caster_serving({session});
}

std::set<std::vector<uint8_t>> frames_of(const caster_config &config) {
    std::set<std::vector<uint8_t>> out;
    const frame_stream &s = *config.sessions[0].stream;
    for (size_t at = 0; at < s.source.size(); at += s.payload_size) {
        const std::vector<uint8_t> payload(
            s.source.begin() + static_cast<long>(at),
            s.source.begin() + static_cast<long>(at + s.payload_size));
        out.insert(loopback_caster::delivery_for(payload, config.key));
    }
    return out;
}

void expect_whole_frames(const std::set<std::vector<uint8_t>> &frames) {
    const auto got = deliveries::all();
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(frames.count(got[i]) == 1)
            << "delivery " << i << " (" << got[i].size() << " bytes) is no frame of the stream";
}

std::atomic<uint64_t> log_lines{0};
void count_line(const char *, uint32_t) { log_lines.fetch_add(1, std::memory_order_relaxed); }

// Threads that call the interface until told to stop; each records what it saw.
struct callers {
    std::atomic<bool> done{false};
    std::atomic<int> bad_state{-100};
    std::atomic<uint64_t> calls{0};
    std::vector<std::thread> threads;

    void run() {
        threads.emplace_back([this] {
            while (!done.load()) {
                const int32_t r = zr_ntrip_send_nmea(test_gga);
                if (r != 0 && r != 1) bad_state = 1000 + r;  // 0 while stopped, 1 stored
                calls.fetch_add(1);
                // A yield keeps the callers from starving the worker where threads take
                // turns on one core (valgrind), without slowing them much elsewhere.
                std::this_thread::yield();
            }
        });
        threads.emplace_back([this] {
            while (!done.load()) {
                const int32_t s = zr_ntrip_get_ConnectState();
                if (s < NTRIP_STATE_IDLE || s > NTRIP_STATE_CLOSED) bad_state = s;
                calls.fetch_add(1);
                std::this_thread::yield();
            }
        });
        threads.emplace_back([this] {
            while (!done.load()) {
                zr_ntrip_start_log(1, &count_line);
                std::this_thread::yield();
                zr_ntrip_stop_log();
                calls.fetch_add(1);
            }
        });
    }
    void join() {
        done = true;
        for (auto &t : threads) t.join();
    }
};

TEST(concurrency, start_stop_cycles_while_other_threads_call_the_interface) {
    const int descriptors = open_descriptors();
    const caster_config config = streaming_caster(20);
    const auto frames = frames_of(config);
    {
        loopback_caster caster(config);
        ASSERT_TRUE(caster.listening());
        zr_ntrip_setUserAgreePrivacy(1);
        deliveries::clear();
        callers others;
        others.run();
        const ntrip_settings s = settings_for("127.0.0.1", caster.port());
        constexpr int cycles = 25;
        for (int i = 0; i < cycles; ++i) {
            const size_t before = deliveries::size();
            ASSERT_EQ(zr_ntrip_start(&s, &deliveries::on_rtcm), 1) << "cycle " << i;
            // Stop at varied points: at once, during the login, while frames flow.
            if (i % 3 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(i * 3));
            if (i % 3 == 2) deliveries::wait_for(before + 1, 3s * time_scale());
            const auto took = timed_stop();
            EXPECT_LT(took, prompt_stop) << "cycle " << i;
        }
        others.join();
        EXPECT_EQ(others.bad_state.load(), -100) << "a caller saw an answer out of range";
        EXPECT_GT(others.calls.load(), 0u);
        EXPECT_GE(caster.connections(), 1u);
    }
    EXPECT_GT(deliveries::size(), 0u);
    expect_whole_frames(frames);
    EXPECT_EQ(open_descriptors(), descriptors);
}

TEST(concurrency, two_racing_starts_start_one_client) {
    const caster_config config = streaming_caster(4);
    loopback_caster caster(config);
    zr_ntrip_setUserAgreePrivacy(1);
    const ntrip_settings s = settings_for("127.0.0.1", caster.port());
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> go{0};
        int32_t results[2] = {0, 0};
        std::thread a([&] {
            go.fetch_add(1);
            while (go.load() < 2) std::this_thread::yield();
            results[0] = zr_ntrip_start(&s, &deliveries::on_rtcm);
        });
        std::thread b([&] {
            go.fetch_add(1);
            while (go.load() < 2) std::this_thread::yield();
            results[1] = zr_ntrip_start(&s, &deliveries::on_rtcm);
        });
        a.join();
        b.join();
        EXPECT_EQ(std::count(results, results + 2, 1), 1)
            << "round " << round << ": answers " << results[0] << " and " << results[1];
        EXPECT_EQ(std::count(results, results + 2, 0), 1) << "round " << round;
        EXPECT_EQ(zr_ntrip_stop(), 1);
        EXPECT_EQ(zr_ntrip_stop(), 0) << "a second client was left running";
    }
}

// A log callback that takes its time: the worker is slowed, never wrong, and still stops.
std::atomic<int> slow_ms{0};
void slow_line(const char *, uint32_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(slow_ms.load()));
}

TEST(concurrency, slow_log_callback_slows_the_worker_but_breaks_nothing) {
    const caster_config config = streaming_caster(12);
    const auto frames = frames_of(config);
    const int descriptors = open_descriptors();
    {
        loopback_caster caster(config);
        slow_ms = 20;
        zr_ntrip_setUserAgreePrivacy(1);
        zr_ntrip_start_log(0, &slow_line);
        start_client(settings_for("127.0.0.1", caster.port()));
        // Position sentences handed in meanwhile from another thread.
        std::atomic<bool> done{false};
        std::thread feeder([&] {
            while (!done.load()) {
                EXPECT_EQ(zr_ntrip_send_nmea(test_gga), 1);
                std::this_thread::sleep_for(5ms);
            }
        });
        EXPECT_TRUE(deliveries::wait_for(12, 30s)) << deliveries::size() << " of 12";
        done = true;
        feeder.join();
        // The stop writes lines through the slow callback too.
        const auto took = timed_stop();
        EXPECT_LT(took, prompt_stop + std::chrono::milliseconds(40 * slow_ms.load()));
        zr_ntrip_stop_log();
    }
    expect_whole_frames(frames);
    EXPECT_EQ(open_descriptors(), descriptors);
}

// A log callback that calls the interface from the line it is given, on whichever thread
// writes it (the worker included): handing in a position, reading the state.
// The calls log lines of their own, which are not answered again.
std::atomic<uint64_t> nested_calls{0};
thread_local bool inside_callback = false;
void reentrant_line(const char *, uint32_t) {
    if (inside_callback) return;
    inside_callback = true;
    zr_ntrip_send_nmea(test_gga);
    zr_ntrip_get_ConnectState();
    nested_calls.fetch_add(1);
    inside_callback = false;
}

TEST(concurrency, log_callback_may_call_the_interface) {
    const caster_config config = streaming_caster(6);
    loopback_caster caster(config);
    zr_ntrip_setUserAgreePrivacy(1);
    zr_ntrip_start_log(0, &reentrant_line);
    start_client(settings_for("127.0.0.1", caster.port()));
    // A deadlock shows as frames that never come; the worker could then never be joined.
    if (!deliveries::wait_for(6, 10s)) {
        ADD_FAILURE() << "the worker hangs: " << deliveries::size() << " of 6 frames";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    const auto took = timed_stop();
    EXPECT_LT(took, prompt_stop);
    zr_ntrip_stop_log();
    EXPECT_GT(nested_calls.load(), 0u);
}

}  // namespace
}  // namespace zr_test
