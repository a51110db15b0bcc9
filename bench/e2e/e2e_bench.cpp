// The whole client against the loopback caster, through the shared library's public
// interface, one table. The caster runs in a child process (its encryption and bookkeeping
// stay out of the library process's CPU time); frames that measure latency carry the time
// of their write on the steady clock, which both processes share.
//
//   time to first correction   zr_ntrip_start + zr_ntrip_send_nmea -> first callback
//   frame latency              caster's write of a 1 KiB frame, one every 100 ms -> callback
//   throughput ceiling         frames written as fast as the caster can: MB/s delivered
//   CPU per MB / per hour      the library process's CPU time (user + system), without the
//                              benchmark's own main thread
//   stop latency               zr_ntrip_stop -> its return, in three places of the worker
//
// Arguments: --quick (fewer runs and frames, a few seconds in all).
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e_subscription.h"
#include "loopback_caster.h"
#include "zr_ntrip.h"

namespace {

using namespace std::chrono_literals;
using zr_test::caster_clock;
using zr_test::caster_config;
using zr_test::caster_session;
using zr_test::session_end;
using zr_e2e::gga;
using zr_e2e::settings_for;

caster_session stream_of(size_t bytes, size_t payload, std::chrono::microseconds pause,
                         bool stamped) {
    caster_session s;
    zr_test::frame_stream f;
    f.source.assign(bytes, 0x5A);
    for (size_t i = 0; i < bytes; ++i) f.source[i] = static_cast<uint8_t>(i * 7 + 3);
    f.payload_size = payload;
    f.frame_pause = pause;
    f.stamp_writes = stamped;
    s.stream = std::move(f);
    return s;
}

// A loopback caster in a child process, serving `session` to every connection; it ends
// when this object does.
class caster_process {
public:
    explicit caster_process(caster_session session, std::chrono::milliseconds lifetime = 600s) {
        int port_pipe[2];
        int hold_pipe[2];
        if (pipe(port_pipe) != 0 || pipe(hold_pipe) != 0) return;
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            ::close(port_pipe[0]);
            ::close(hold_pipe[1]);
            caster_config config = zr_e2e::caster_with({std::move(session)});
            config.lifetime = lifetime;
            {
                zr_test::loopback_caster caster(config);
                const uint16_t port = caster.listening() ? caster.port() : 0;
                (void)!write(port_pipe[1], &port, sizeof port);
                char c;
                while (read(hold_pipe[0], &c, 1) > 0) {
                }
            }
            _exit(0);
        }
        ::close(port_pipe[1]);
        ::close(hold_pipe[0]);
        hold_fd_ = hold_pipe[1];
        uint16_t port = 0;
        if (read(port_pipe[0], &port, sizeof port) == sizeof port) port_ = port;
        ::close(port_pipe[0]);
    }
    ~caster_process() {
        if (hold_fd_ >= 0) ::close(hold_fd_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    caster_process(const caster_process &) = delete;
    caster_process &operator=(const caster_process &) = delete;
    int32_t port() const { return port_; }

private:
    pid_t pid_ = -1;
    int hold_fd_ = -1;
    int32_t port_ = 0;
};

// What the callback sees.
std::atomic<int64_t> first_at_ns{0};
std::atomic<uint64_t> delivered{0};
std::atomic<int64_t> last_at_ns{0};
std::vector<double> latencies_us;  // written by the worker while a latency run is active
std::atomic<bool> measure_latency{false};

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               caster_clock::now().time_since_epoch())
        .count();
}

void on_rtcm(const char *data, uint32_t length) {
    const int64_t t = now_ns();
    int64_t expected = 0;
    first_at_ns.compare_exchange_strong(expected, t);
    last_at_ns.store(t);
    delivered.fetch_add(length);
    if (measure_latency.load() && length >= 8) {
        uint64_t stamp = 0;
        for (size_t i = 0; i < 8; ++i)
            stamp |= static_cast<uint64_t>(static_cast<uint8_t>(data[i])) << (8 * i);
        latencies_us.push_back(static_cast<double>(t - static_cast<int64_t>(stamp)) / 1e3);
    }
}

void reset_counters() {
    first_at_ns.store(0);
    last_at_ns.store(0);
    delivered.store(0);
}

bool wait_for(const std::function<bool()> &pred, std::chrono::milliseconds limit,
              std::chrono::microseconds step = 200us) {
    const auto until = caster_clock::now() + limit;
    while (caster_clock::now() < until) {
        if (pred()) return true;
        std::this_thread::sleep_for(step);
    }
    return pred();
}

double seconds_of(const rusage &u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU time of the process without the calling (main) thread, whose waiting is the
// benchmark's own: what the library's worker has used.
double cpu_seconds() {
    rusage process{};
    rusage self{};
    getrusage(RUSAGE_SELF, &process);
    getrusage(RUSAGE_THREAD, &self);
    return seconds_of(process) - seconds_of(self);
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p / 100.0 * (v.size() - 1) + 0.5));
    return v[i];
}

double ms_since(caster_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(caster_clock::now() - t0).count();
}

void start(int32_t port, int32_t interval) {
    const ntrip_settings s = settings_for(port, interval);
    if (zr_ntrip_start(&s, &on_rtcm) != 1) std::fprintf(stderr, "start refused\n");
    zr_ntrip_send_nmea(gga);
}

double stop_ms() {
    const auto t0 = caster_clock::now();
    zr_ntrip_stop();
    return ms_since(t0);
}

struct row {
    std::string what;
    std::string value;
    std::string target;
};
std::vector<row> table;

std::string fmt(const char *format, double a, double b = 0) {
    char buf[128];
    std::snprintf(buf, sizeof buf, format, a, b);
    return buf;
}

void time_to_first_correction(int runs) {
    caster_process caster(stream_of(1024, 1024, 0us, false));
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        reset_counters();
        const auto t0 = caster_clock::now();
        start(caster.port(), 1);
        if (wait_for([] { return first_at_ns.load() != 0; }, 5s)) {
            const auto t0_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   t0.time_since_epoch())
                                   .count();
            ms.push_back(static_cast<double>(first_at_ns.load() - t0_ns) / 1e6);
        }
        stop_ms();
    }
    table.push_back({"time to first correction (" + std::to_string(ms.size()) + " starts)",
                     fmt("median %.2f ms, p99 %.2f ms", percentile(ms, 50), percentile(ms, 99)),
                     "median < 10 ms"});
}

void frame_latency(int frames) {
    latencies_us.reserve(static_cast<size_t>(frames));
    caster_process caster(stream_of(static_cast<size_t>(frames) * 1024, 1024, 100ms, true));
    reset_counters();
    measure_latency.store(true);
    start(caster.port(), 1);
    wait_for([&] { return delivered.load() >= static_cast<uint64_t>(frames) * 1024; },
             std::chrono::milliseconds(frames * 100 + 10000));
    stop_ms();
    measure_latency.store(false);
    table.push_back({"frame latency, 1 KiB every 100 ms (" + std::to_string(latencies_us.size()) +
                         " frames)",
                     fmt("median %.0f us, p99 %.0f us", percentile(latencies_us, 50),
                         percentile(latencies_us, 99)),
                     "median < 200 us, p99 < 2 ms"});
}

void throughput(size_t megabytes) {
    const size_t bytes = megabytes * 1000000;
    caster_process caster(stream_of(bytes, 1024, 0us, false));
    reset_counters();
    start(caster.port(), 1);
    wait_for([] { return first_at_ns.load() != 0; }, 10s);
    const double cpu0 = cpu_seconds();
    const uint64_t first_bytes = delivered.load();
    const int64_t t0 = first_at_ns.load();
    // Frames of 1 KiB; the last may be shorter.
    wait_for([&] { return delivered.load() >= bytes; }, 120s, 20ms);
    const double cpu = cpu_seconds() - cpu0;
    const double seconds = static_cast<double>(last_at_ns.load() - t0) / 1e9;
    const double mb = static_cast<double>(delivered.load() - first_bytes) / 1e6;
    stop_ms();
    table.push_back({"throughput ceiling (" + std::to_string(megabytes) + " MB of 1 KiB frames)",
                     fmt("%.2f MB/s", mb / seconds),
                     "bound 20480 B per 5 ms pause = 4.10 MB/s"});
    table.push_back({"CPU time per MB delivered", fmt("%.1f ms", cpu * 1e3 / mb), ""});
}

void cpu_at_2kbs(int seconds) {
    // Two 1 KiB frames a second.
    caster_process caster(stream_of(static_cast<size_t>(seconds) * 2 * 1024 + 4096, 1024, 500ms,
                                    false));
    reset_counters();
    start(caster.port(), 1);
    wait_for([] { return first_at_ns.load() != 0; }, 10s);
    const double cpu0 = cpu_seconds();
    const auto t0 = caster_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu = cpu_seconds() - cpu0;
    const double wall = ms_since(t0) / 1e3;
    stop_ms();
    table.push_back({"CPU time at 2 KB/s (" + std::to_string(seconds) + " s measured)",
                     fmt("%.2f s per hour = %.4f %% of one core", cpu / wall * 3600,
                         cpu / wall * 100),
                     "< 0.1 % of one core"});
}

// The worker is receiving (a frame every second, the receive waiting for the next), logging
// in to a caster that never answers the request, or pausing after a refused connect.
void stop_latencies(int runs) {
    std::vector<double> receiving, logging_in, pausing;
    {
        caster_process caster(stream_of(64 * 1024, 1024, 1000ms, false));
        for (int i = 0; i < runs; ++i) {
            reset_counters();
            start(caster.port(), 30);
            wait_for([] { return first_at_ns.load() != 0; }, 5s);
            std::this_thread::sleep_for(std::chrono::milliseconds(50 + (i * 37) % 200));
            receiving.push_back(stop_ms());
        }
    }
    {
        caster_session silent;
        silent.answer = zr_test::caster_answer::silent;
        caster_process caster(silent);
        for (int i = 0; i < runs; ++i) {
            start(caster.port(), 30);
            std::this_thread::sleep_for(std::chrono::milliseconds(50 + (i * 37) % 200));
            logging_in.push_back(stop_ms());
        }
    }
    {
        int32_t absent = 0;
        {
            caster_process probe(caster_session{});
            absent = probe.port();
        }
        for (int i = 0; i < runs; ++i) {
            start(absent, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(50 + (i * 37) % 200));
            pausing.push_back(stop_ms());
        }
    }
    auto add = [&](const char *where, const std::vector<double> &v) {
        table.push_back({std::string("stop latency, ") + where + " (" + std::to_string(v.size()) +
                             " stops)",
                         fmt("median %.2f ms, p99 %.2f ms", percentile(v, 50), percentile(v, 99)),
                         "p99 < 100 ms"});
    };
    add("receiving", receiving);
    add("logging in to a silent caster", logging_in);
    add("pausing after a failure", pausing);
}

}  // namespace

int main(int argc, char **argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    signal(SIGPIPE, SIG_IGN);
    zr_ntrip_setUserAgreePrivacy(1);
    time_to_first_correction(quick ? 10 : 50);
    frame_latency(quick ? 20 : 200);
    throughput(quick ? 4 : 16);
    cpu_at_2kbs(quick ? 3 : 30);
    stop_latencies(quick ? 5 : 30);

    char cpu[256] = "unknown";
    if (FILE *f = std::fopen("/proc/cpuinfo", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "model name", 10) == 0) {
                const char *v = std::strchr(line, ':');
                std::snprintf(cpu, sizeof cpu, "%s", v != nullptr ? v + 2 : line);
                cpu[std::strcspn(cpu, "\n")] = '\0';
                break;
            }
        std::fclose(f);
    }
    std::printf("End to end over loopback, caster in a second process; CPU: %s; log silent\n",
                cpu);
    std::printf("| %-56s | %-40s | %-40s |\n", "measure", "result", "target");
    std::printf("|%s|%s|%s|\n", std::string(58, '-').c_str(), std::string(42, '-').c_str(),
                std::string(42, '-').c_str());
    for (const auto &r : table)
        std::printf("| %-56s | %-40s | %-40s |\n", r.what.c_str(), r.value.c_str(),
                    r.target.c_str());
    return 0;
}
