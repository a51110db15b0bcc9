// The whole client against the loopback caster, through the shared library's public
// interface, one table. The caster runs in a child process (its encryption and bookkeeping
// stay out of the library process's CPU time); frames that measure latency carry the time
// of their write on the steady clock, which both processes share.
//
//   time to first correction   zr_ntrip_start + zr_ntrip_send_nmea -> first callback
//   frame latency              caster's write of a 1 KiB frame, one every 100 ms -> callback
//   throughput ceiling         frames written as fast as the caster can: MB/s delivered,
//                              and its share of the bound that the 5 ms pause after every
//                              full 20480-byte chunk sets; once in loopback's own segments
//                              (64 KiB: the client's kernel then holds its window updates
//                              back until some 47 KiB are free, so that every fifth chunk
//                              or so comes short), once in those of an Ethernet path (1448 B)
//   receive spacing            at the ceiling: the time from one chunk's receive to the
//                              next one's, each taken as its recvfrom() begins
//   CPU at 2 kB/s              a 1 Hz stream (2 KiB frames) and an 8 Hz one (256-byte frames)
//   CPU per chunk / per frame  the library process's CPU time (user + system), without the
//                              benchmark's own main thread, over the chunks it received and
//                              the frames it delivered
//   wake-ups per second        the worker thread's voluntary context switches
//   stop latency               zr_ntrip_stop -> its return, in three places of the worker
//
// A chunk is a receive that returned bytes: this program's recvfrom() stands in front of the
// C library's (the shared library finds it first) and counts them.
//
// Arguments: --quick (fewer runs and frames, a few seconds in all); --tsv (rows as
// measure<TAB>result<TAB>target, no header: scripts/bench.sh sets two builds side by side);
// --only=NAME[,NAME...] runs only those measures (first, latency, ceiling, stream, stop;
// stream1 and stream8 for one of the two streams),
// for a profiler.
#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_subscription.h"
#include "loopback_caster.h"
#include "zr_ntrip.h"

namespace {

using recvfrom_fn = ssize_t (*)(int, void *, size_t, int, sockaddr *, socklen_t *);
recvfrom_fn libc_recvfrom = nullptr;  // set in main, before any thread starts
std::atomic<uint64_t> chunks{0};
std::atomic<uint64_t> full_chunks{0};  // those that filled the whole buffer given

// While `spacing_on` holds, the monotonic time (ns) at which each chunk's recvfrom() began.
// The worker is the only thread of this process that receives.
constexpr size_t spacing_capacity = 1 << 16;
int64_t chunk_began_ns[spacing_capacity];
std::atomic<size_t> chunk_began_count{0};
std::atomic<bool> spacing_on{false};

int64_t monotonic_now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

// Every receive of the process, the library's included; those that return bytes are chunks.
extern "C" __attribute__((visibility("default"))) ssize_t recvfrom(int fd, void *buf, size_t size,
                                                                   int flags, sockaddr *from,
                                                                   socklen_t *from_size) {
    const bool timed = spacing_on.load(std::memory_order_relaxed);
    const int64_t began = timed ? monotonic_now_ns() : 0;
    const ssize_t n = libc_recvfrom(fd, buf, size, flags, from, from_size);
    if (n > 0) chunks.fetch_add(1, std::memory_order_relaxed);
    if (n > 0 && static_cast<size_t>(n) == size)
        full_chunks.fetch_add(1, std::memory_order_relaxed);
    if (n > 0 && timed) {
        const size_t i = chunk_began_count.fetch_add(1, std::memory_order_relaxed);
        if (i < spacing_capacity) chunk_began_ns[i] = began;
    }
    return n;
}

namespace {

using namespace std::chrono_literals;
using zr_test::caster_clock;
using zr_test::caster_config;
using zr_test::caster_session;
using zr_test::gga;
using zr_test::session_end;
using zr_test::settings_for;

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
    // max_segment: the caster's TCP_MAXSEG (0: the system's).
    explicit caster_process(caster_session session, std::chrono::milliseconds lifetime = 600s,
                            int max_segment = 0) {
        int port_pipe[2];
        int hold_pipe[2];
        if (pipe(port_pipe) != 0 || pipe(hold_pipe) != 0) return;
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            ::close(port_pipe[0]);
            ::close(hold_pipe[1]);
            caster_config config = zr_test::caster_with({std::move(session)});
            config.lifetime = lifetime;
            config.max_segment = max_segment;
            {
                zr_test::loopback_caster caster(config);
                const uint16_t port = caster.listening() ? caster.port() : 0;
                (void)!write(port_pipe[1], &port, sizeof port);
                char c;
                while (read(hold_pipe[0], &c, 1) > 0) {}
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
std::atomic<uint64_t> frames{0};
std::atomic<long> worker_tid{0};  // the thread that runs the callback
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
    frames.fetch_add(1);
    if (worker_tid.load(std::memory_order_relaxed) == 0) worker_tid.store(syscall(SYS_gettid));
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
    frames.store(0);
    worker_tid.store(0);
}

// The worker's voluntary context switches so far: each is one wait that ended in a wake-up.
uint64_t worker_wakeups() {
    std::ifstream status("/proc/self/task/" + std::to_string(worker_tid.load()) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::stoull(line.substr(line.find(':') + 1));
    return 0;
}

std::string load_average() {
    std::ifstream f("/proc/loadavg");
    std::string one;
    f >> one;
    return one;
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
            const auto t0_ns =
                std::chrono::duration_cast<std::chrono::nanoseconds>(t0.time_since_epoch()).count();
            ms.push_back(static_cast<double>(first_at_ns.load() - t0_ns) / 1e6);
        }
        stop_ms();
    }
    table.push_back({"time to first correction",
                     fmt("median %.2f ms, p99 %.2f ms", percentile(ms, 50), percentile(ms, 99)) +
                         " (" + std::to_string(ms.size()) + " starts)",
                     "median < 10 ms"});
}

void frame_latency(int frame_count) {
    const int frames = frame_count;
    latencies_us.reserve(static_cast<size_t>(frames));
    caster_process caster(stream_of(static_cast<size_t>(frames) * 1024, 1024, 100ms, true));
    reset_counters();
    measure_latency.store(true);
    const std::string load_before = load_average();
    start(caster.port(), 1);
    wait_for([&] { return delivered.load() >= static_cast<uint64_t>(frames) * 1024; },
             std::chrono::milliseconds(frames * 100 + 10000));
    stop_ms();
    measure_latency.store(false);
    table.push_back({"frame latency, 1 KiB every 100 ms",
                     fmt("median %.0f us, p99 %.0f us", percentile(latencies_us, 50),
                         percentile(latencies_us, 99)) +
                         " (" + std::to_string(latencies_us.size()) + " frames)",
                     "p99 < 1 ms"});
    table.push_back(
        {"load average over the latency run", load_before + " -> " + load_average(), ""});
}

// CPU per chunk and per frame over a stretch of the run: cpu seconds, and the chunks and
// frames counted meanwhile.
std::string per_chunk_and_frame(double cpu, uint64_t chunk_count, uint64_t frame_count) {
    return fmt("%.1f us per chunk, %.1f us per frame",
               cpu * 1e6 / std::max<uint64_t>(chunk_count, 1),
               cpu * 1e6 / std::max<uint64_t>(frame_count, 1));
}

// max_segment: the caster's segment size (0: loopback's own).
void throughput(size_t megabytes, int max_segment) {
    const size_t bytes = megabytes * 1000000;
    caster_process caster(stream_of(bytes, 1024, 0us, false), 600s, max_segment);
    reset_counters();
    start(caster.port(), 1);
    wait_for([] { return first_at_ns.load() != 0; }, 10s);
    chunk_began_count.store(0);
    spacing_on.store(true);
    const double cpu0 = cpu_seconds();
    const uint64_t first_bytes = delivered.load();
    const uint64_t chunks0 = chunks.load();
    const uint64_t full0 = full_chunks.load();
    const uint64_t frames0 = frames.load();
    const int64_t t0 = first_at_ns.load();
    // Frames of 1 KiB; the last may be shorter.
    wait_for([&] { return delivered.load() >= bytes; }, 120s, 20ms);
    const double cpu = cpu_seconds() - cpu0;
    const uint64_t chunk_count = chunks.load() - chunks0;
    const uint64_t full_count = full_chunks.load() - full0;
    const uint64_t frame_count = frames.load() - frames0;
    const double seconds = static_cast<double>(last_at_ns.load() - t0) / 1e9;
    const double mb = static_cast<double>(delivered.load() - first_bytes) / 1e6;
    spacing_on.store(false);
    std::vector<double> spacing_ms;
    const size_t began = std::min(chunk_began_count.load(), spacing_capacity);
    for (size_t i = 1; i < began; ++i)
        spacing_ms.push_back(static_cast<double>(chunk_began_ns[i] - chunk_began_ns[i - 1]) / 1e6);
    stop_ms();
    const std::string segments =
        max_segment > 0 ? std::to_string(max_segment) + " B segments" : "loopback's segments";
    // Full chunks of 20480 bytes, each followed by the 5 ms pause and nothing else.
    constexpr double bound = 20480.0 / 0.005 / 1e6;
    table.push_back({"throughput ceiling (" + std::to_string(megabytes) + " MB of 1 KiB frames, " +
                         segments + ")",
                     fmt("%.2f MB/s = %.2f of the bound", mb / seconds, mb / seconds / bound),
                     fmt(">= 0.9 of the bound, %.2f MB/s (20480 B per 5 ms pause)", bound)});
    table.push_back({"receive spacing at the ceiling (" + segments + ")",
                     fmt("min %.3f ms, median %.3f ms, ", percentile(spacing_ms, 0),
                         percentile(spacing_ms, 50)) +
                         fmt("p99 %.3f ms", percentile(spacing_ms, 99)),
                     "min >= 5 ms"});
    table.push_back({"CPU at the ceiling (" + segments + ")",
                     per_chunk_and_frame(cpu, chunk_count, frame_count) +
                         fmt(", %.0f B per chunk, %.0f %% of them full",
                             mb * 1e6 / std::max<uint64_t>(chunk_count, 1),
                             100.0 * static_cast<double>(full_count) /
                                 static_cast<double>(std::max<uint64_t>(chunk_count, 1))),
                     ""});
    table.push_back(
        {"CPU time per MB delivered (" + segments + ")", fmt("%.1f ms", cpu * 1e3 / mb), ""});
}

// A stream of 2 kB/s at rate frames a second (2048 / rate bytes each): the worker's CPU, per
// chunk and per frame, and its wake-ups.
void stream_at_2kbs(int rate, int seconds) {
    const size_t payload = 2048 / static_cast<size_t>(rate);
    const auto pause = std::chrono::microseconds(1000000 / rate);
    caster_process caster(
        stream_of(static_cast<size_t>(seconds + 5) * 2048, payload, pause, false));
    reset_counters();
    start(caster.port(), 1);
    wait_for([] { return first_at_ns.load() != 0; }, 10s);
    // Past the login's first frames, into the stream's steady pace.
    std::this_thread::sleep_for(1500ms);
    const double cpu0 = cpu_seconds();
    const uint64_t chunks0 = chunks.load();
    const uint64_t frames0 = frames.load();
    const uint64_t wakeups0 = worker_wakeups();
    const auto t0 = caster_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu = cpu_seconds() - cpu0;
    const uint64_t chunk_count = chunks.load() - chunks0;
    const uint64_t frame_count = frames.load() - frames0;
    const uint64_t wakeups = worker_wakeups() - wakeups0;
    const double wall = ms_since(t0) / 1e3;
    stop_ms();
    const std::string what = "2 kB/s at " + std::to_string(rate) + " Hz (" +
                             std::to_string(payload) + " B frames, " + std::to_string(seconds) +
                             " s)";
    table.push_back(
        {"CPU at " + what,
         fmt("%.4f %% of one core, %.2f s per hour", cpu / wall * 100, cpu / wall * 3600),
         "< 0.05 % of one core"});
    table.push_back({"CPU per chunk / frame at " + std::to_string(rate) + " Hz",
                     per_chunk_and_frame(cpu, chunk_count, frame_count), ""});
    table.push_back({"worker wake-ups at " + std::to_string(rate) + " Hz",
                     fmt("%.2f per second", static_cast<double>(wakeups) / wall), ""});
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
        table.push_back(
            {std::string("stop latency, ") + where + " (" + std::to_string(v.size()) + " stops)",
             fmt("median %.2f ms, p99 %.2f ms", percentile(v, 50), percentile(v, 99)),
             "p99 < 100 ms"});
    };
    add("receiving", receiving);
    add("logging in to a silent caster", logging_in);
    add("pausing after a failure", pausing);
}

bool wanted(const std::string &only, const char *name) {
    if (only.empty()) return true;
    std::stringstream list(only);
    std::string item;
    while (std::getline(list, item, ','))
        if (item == name) return true;
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    libc_recvfrom = reinterpret_cast<recvfrom_fn>(dlsym(RTLD_NEXT, "recvfrom"));
    if (libc_recvfrom == nullptr) {
        std::fprintf(stderr, "recvfrom of the C library not found\n");
        return 1;
    }
    bool quick = false;
    bool tsv = false;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quick") {
            quick = true;
        } else if (arg == "--tsv") {
            tsv = true;
        } else if (arg.rfind("--only=", 0) == 0) {
            only = arg.substr(7);
        } else {
            std::fprintf(stderr, "usage: %s [--quick] [--tsv] [--only=NAME,...]\n", argv[0]);
            return 2;
        }
    }
    signal(SIGPIPE, SIG_IGN);
    zr_ntrip_setUserAgreePrivacy(1);
    if (wanted(only, "first")) time_to_first_correction(quick ? 10 : 50);
    if (wanted(only, "latency")) frame_latency(quick ? 20 : 200);
    if (wanted(only, "ceiling")) {
        throughput(quick ? 4 : 16, 0);
        throughput(quick ? 4 : 16, 1448);
    }
    if (wanted(only, "stream") || wanted(only, "stream1")) stream_at_2kbs(1, quick ? 3 : 20);
    if (wanted(only, "stream") || wanted(only, "stream8")) stream_at_2kbs(8, quick ? 3 : 20);
    if (wanted(only, "stop")) stop_latencies(quick ? 5 : 30);

    if (tsv) {
        for (const auto &r : table)
            std::printf("%s\t%s\t%s\n", r.what.c_str(), r.value.c_str(), r.target.c_str());
        return 0;
    }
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
    std::printf(
        "End to end over loopback, caster in a second process; %d-bit build; CPU: %s; "
        "log silent\n",
        static_cast<int>(sizeof(void *) * 8), cpu);
    std::printf("| %-56s | %-48s | %-40s |\n", "measure", "result", "target");
    std::printf("|%s|%s|%s|\n", std::string(58, '-').c_str(), std::string(50, '-').c_str(),
                std::string(42, '-').c_str());
    for (const auto &r : table)
        std::printf("| %-56s | %-48s | %-40s |\n", r.what.c_str(), r.value.c_str(),
                    r.target.c_str());
    return 0;
}
