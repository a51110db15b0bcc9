// A bounded soak: one client streams from the loopback caster for ZRNTRIP_SOAK_SECONDS
// (default 180) while the caster hangs up every few seconds, by a close after its frames or
// a reset in the middle of them, so the client logs in again and again. Another thread hands
// in positions all along. The caster runs in a child process, so that what this process
// holds is the library's and the test's alone: its resident memory and open descriptors are
// sampled every few seconds and must stay flat; every delivery must be a whole frame of the
// stream.
//
// Prints a table of the samples and one line of figures: seconds, logins, frames,
// resident memory and descriptors before and after.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "running_client.h"
#include "zr_platform.h"

namespace zr_test {
namespace {

constexpr size_t frames_per_session = 150;
constexpr size_t payload = 192;

int soak_seconds() {
    const char *text = std::getenv("ZRNTRIP_SOAK_SECONDS");
    const int s = text != nullptr ? std::atoi(text) : 0;
    return s > 0 ? s : 180;
}

// The same frames on every connection; each connection writes them one per segment (a
// pause between) so that it lasts about two seconds, then hangs up: every other
// connection by a close after the last frame, the others by a reset two thirds in.
caster_config soak_caster(int seconds) {
    std::vector<caster_session> sessions;
    for (int i = 0; i < seconds + 10; ++i) {
        caster_session s;
        s.stream = stream_of(frames_per_session, payload, 2024);
        for (size_t f = 1; f < frames_per_session; ++f)
            s.stream->split_at.push_back(f * (payload + 4));
        if (i % 2 == 1) s.stream->reset_at = (payload + 4) * frames_per_session * 2 / 3 + 7;
        s.end = session_end::close_after_stream;
        sessions.push_back(s);
    }
    caster_config config = caster_serving(sessions);
    config.lifetime = std::chrono::seconds(seconds + 60);
    return config;
}

std::set<std::vector<uint8_t>> *expected_frames = nullptr;
std::atomic<uint64_t> frames{0};
std::atomic<uint64_t> bad_frames{0};
void check_frame(const char *data, uint32_t length) {
    const auto *p = reinterpret_cast<const uint8_t *>(data);
    if (expected_frames->count(std::vector<uint8_t>(p, p + length)) == 1) frames.fetch_add(1);
    else bad_frames.fetch_add(1);
}

std::atomic<uint64_t> logins{0};
void count_logins(const char *line, uint32_t) {
    if (std::strncmp(line, "191 [", 5) == 0) logins.fetch_add(1);
}

// Serves the caster from a child process until this process ends or kills it; answers
// its port (0 on failure).
uint16_t caster_in_child(const caster_config &config, pid_t &child) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return 0;
    child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(pipe_fds[0]);
        loopback_caster caster(config);
        const uint16_t port = caster.listening() ? caster.port() : 0;
        if (write(pipe_fds[1], &port, sizeof port) != sizeof port) _exit(1);
        close(pipe_fds[1]);
        for (;;) pause();
    }
    close(pipe_fds[1]);
    uint16_t port = 0;
    if (read(pipe_fds[0], &port, sizeof port) != sizeof port) port = 0;
    close(pipe_fds[0]);
    return port;
}

struct sample {
    int at_s;
    uint64_t logins;
    uint64_t frames;
    long resident_kib;
    int descriptors;
};

TEST(soak, frames_and_reconnections_keep_memory_and_descriptors_flat) {
    const int seconds = soak_seconds();
    const caster_config config = soak_caster(seconds);
    std::set<std::vector<uint8_t>> expected;
    const frame_stream &stream = *config.sessions[0].stream;
    for (size_t at = 0; at < stream.source.size(); at += payload) {
        const std::vector<uint8_t> p(stream.source.begin() + static_cast<long>(at),
                                     stream.source.begin() + static_cast<long>(at + payload));
        expected.insert(loopback_caster::delivery_for(p, config.key));
    }
    expected_frames = &expected;

    pid_t child = -1;
    const uint16_t port = caster_in_child(config, child);
    ASSERT_NE(port, 0) << "the caster did not start";

    zr_ntrip_setUserAgreePrivacy(1);
    zr_ntrip_start_log(1, &count_logins);
    const ntrip_settings s = settings_for("127.0.0.1", port);
    const int descriptors_before = open_descriptors();
    ASSERT_EQ(zr_ntrip_start(&s, &check_frame), 1);
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        while (!done.load()) {
            zr_ntrip_send_nmea(test_gga);
            std::this_thread::sleep_for(100ms);
        }
    });

    // The first sample follows a warm-up: the first logins, the thread stacks touched.
    constexpr int step_s = 5;
    std::vector<sample> samples;
    const auto began = steady::now();
    for (int t = step_s; t <= seconds; t += step_s) {
        std::this_thread::sleep_until(began + std::chrono::seconds(t));
        samples.push_back({t, logins.load(), frames.load(), resident_kib(), open_descriptors()});
    }
    done = true;
    feeder.join();
    const auto took = timed_stop();
    zr_ntrip_stop_log();
    const int descriptors_after = open_descriptors();
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);

    std::printf("%6s %8s %8s %12s %6s\n", "t (s)", "logins", "frames", "RSS (KiB)", "fds");
    for (const sample &x : samples)
        std::printf("%6d %8llu %8llu %12ld %6d\n", x.at_s,
                    static_cast<unsigned long long>(x.logins),
                    static_cast<unsigned long long>(x.frames), x.resident_kib, x.descriptors);
    ASSERT_GE(samples.size(), 2u) << "the soak must last at least " << 2 * step_s << " s";
    const sample &first = samples.front();
    const sample &last = samples.back();
    long peak = 0;
    for (const sample &x : samples) peak = std::max(peak, x.resident_kib);
    std::printf(
        "soak: %d s, %llu logins, %llu frames, %llu bad; RSS %ld -> %ld KiB (peak %ld); "
        "descriptors %d before the start, %d after the stop; stop %lld ms\n",
        seconds, static_cast<unsigned long long>(logins.load()),
        static_cast<unsigned long long>(frames.load()),
        static_cast<unsigned long long>(bad_frames.load()), first.resident_kib, last.resident_kib,
        peak, descriptors_before, descriptors_after, static_cast<long long>(took.count()));

    EXPECT_EQ(bad_frames.load(), 0u) << "deliveries that are no whole frame of the stream";
    // About a login every two to three seconds, dozens of frames a second.
    EXPECT_GE(logins.load(), static_cast<uint64_t>(seconds / 6));
    EXPECT_GE(frames.load(), static_cast<uint64_t>(seconds) * 20);
    // While running, the client holds its caster socket or, between two logins, none.
    int fewest = first.descriptors;
    int most = first.descriptors;
    for (const sample &x : samples) {
        fewest = std::min(fewest, x.descriptors);
        most = std::max(most, x.descriptors);
    }
    EXPECT_LE(most - fewest, 1) << "descriptors from " << fewest << " to " << most;
    EXPECT_EQ(descriptors_after, descriptors_before);
    // Flat: no growth beyond allocator noise after the warm-up.
    EXPECT_LE(last.resident_kib - first.resident_kib, 1024) << "resident memory grows";
    EXPECT_LT(took, prompt_stop);
}

}  // namespace
}  // namespace zr_test
