// The application interface called from inside the library's own callbacks: a stop from the
// log callback on the thread that is starting the client, a stop on the worker thread (from
// the log or the correction callback), and a log callback that calls the interface on every
// line it gets. None of them may hang, recurse or leave a worker behind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "build_key.h"
#include "caster_sessions.h"
#include "client/client.h"
#include "client_fixture.h"
#include "client_settings.h"
#include "link/gga_store.h"
#include "log_capture.h"
#include "proc_counts.h"
#include "loopback_caster.h"
#include "zr_ntrip.h"

using namespace std::chrono_literals;
using zr_test::good_settings;
using zr_test::ignore_rtcm;
using zr_test::open_descriptors;
using zr_test::threads;
using zr_test::threads_at_rest;
using zr_test::threads_back_to;

namespace {

// Runs fn on a thread of its own and waits up to `limit` for it; a call that never returns
// cannot be recovered from, so the program ends there with a report.
template <typename Fn>
void within(std::chrono::milliseconds limit, const std::string &what, Fn fn) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread t([&] {
        fn();
        std::lock_guard<std::mutex> g(m);
        done = true;
        cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(m);
    if (!cv.wait_for(lock, limit, [&] { return done; })) {
        std::fprintf(stderr, "%s did not return within %lld ms\n", what.c_str(),
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::_Exit(1);
    }
    lock.unlock();
    t.join();
}

// One log callback for the whole program: what it does with a line is set per test.
struct log_hook {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::function<void(const std::string &)> on_line;  // runs outside the mutex
};
log_hook &hook() {
    static log_hook h;
    return h;
}
void hooked_log(const char *line, uint32_t length) {
    std::string text(line, length);
    std::function<void(const std::string &)> fn;
    {
        std::lock_guard<std::mutex> g(hook().mutex);
        hook().lines.push_back(text);
        fn = hook().on_line;
    }
    if (fn) fn(text);
}
std::vector<std::string> hooked_lines() {
    std::lock_guard<std::mutex> g(hook().mutex);
    return hook().lines;
}
size_t count_of(const std::string &line) {
    size_t n = 0;
    for (const auto &l : hooked_lines()) n += l == line ? 1 : 0;
    return n;
}
bool starts_with(const std::string &text, const std::string &head) {
    return text.compare(0, head.size(), head) == 0;
}

class callback_calls : public zr_test::client_fixture {
  protected:
    void SetUp() override {
        client_fixture::SetUp();
        {
            std::lock_guard<std::mutex> g(hook().mutex);
            hook().lines.clear();
            hook().on_line = nullptr;
        }
        zr_ntrip_setUserAgreePrivacy(1);
        base_threads_ = threads_at_rest();
        base_descriptors_ = open_descriptors();
    }
    void TearDown() override {
        zr_ntrip_stop_log();
        {
            std::lock_guard<std::mutex> g(hook().mutex);
            hook().on_line = nullptr;
        }
        client_fixture::TearDown();
    }
    void set_on_line(std::function<void(const std::string &)> fn) {
        std::lock_guard<std::mutex> g(hook().mutex);
        hook().on_line = std::move(fn);
    }
    void expect_nothing_left(const std::string &where) {
        EXPECT_TRUE(threads_back_to(base_threads_))
            << where << ": threads " << threads() << ", before " << base_threads_;
        EXPECT_EQ(open_descriptors(), base_descriptors_) << where << ": descriptors";
    }
    int base_threads_ = 0;
    int base_descriptors_ = 0;
};

const char gga[] = "$GPGGA,083552.00,3112.518576,N,12127.901251,E,1,08,1.0,15.2,M,9.8,M,,*6A";
const std::string worker_start = "282 [NTRIP] ntrip_client_controller start!";
const std::string worker_out = "332 [NTRIP] ntrip_client_controller out, state:5";

// A stop from the log callback on the thread that is starting the client, at each line the
// start writes there: the stop returns at once, the start carries it out once it has its
// worker, and the start returns within the bound with the client stopped. The refusal at
// line 37 is no start at all: the stop finds nothing to stop.
TEST_F(callback_calls, stop_from_the_log_callback_of_the_starting_thread_returns) {
    struct row {
        const char *trigger;  // the line whose delivery calls zr_ntrip_stop
        bool wrong_settings;
        int32_t start_answer;
        int32_t stop_answer;
    };
    const row rows[] = {
        {"439 [NTRIP] zr_ntrip init success", false, 1, 1},
        {"529 [NTRIP] zr_base_rtcm_ntrip_start", false, 1, 1},
        {"531 [NTRIP] zr_base_rtcm_ntrip_start succ!", false, 1, 1},
        {"42 [INTERFACE] zr_ntrip_start success", false, 1, 1},
        {"37 [INTERFACE] zr_ntrip_start fail, ntrip_settings is Wrong", true, -3, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.trigger);
        {
            std::lock_guard<std::mutex> g(hook().mutex);
            hook().lines.clear();
        }
        std::atomic<std::thread::id> starter{};
        std::atomic<int32_t> stop_answer{99};
        std::atomic<int> stops{0};
        const std::string trigger = r.trigger;
        set_on_line([&](const std::string &line) {
            if (line != trigger || std::this_thread::get_id() != starter.load()) return;
            if (stops.fetch_add(1) == 0) stop_answer = zr_ntrip_stop();
        });
        ASSERT_EQ(zr_ntrip_start_log(1, &hooked_log), 1);
        ntrip_settings s = good_settings();
        if (r.wrong_settings) s.port = 0;
        int32_t start_answer = 99;
        within(2000ms, std::string("zr_ntrip_start with a stop at ") + r.trigger, [&] {
            starter = std::this_thread::get_id();
            start_answer = zr_ntrip_start(&s, &ignore_rtcm);
        });
        EXPECT_EQ(stops.load(), 1) << "the trigger line did not reach the callback";
        EXPECT_EQ(start_answer, r.start_answer);
        EXPECT_EQ(stop_answer.load(), r.stop_answer);
        EXPECT_EQ(zr_ntrip_get_ConnectState(), 0) << "the client runs after the start returned";
        EXPECT_EQ(zr_ntrip_stop(), 0) << "the client was left started";
        if (r.start_answer == 1) {
            // The stop ran after the trigger, as a stop made then would have.
            const auto lines = hooked_lines();
            size_t at = 0;
            while (at < lines.size() && lines[at] != trigger) ++at;
            size_t stop_at = at;
            while (stop_at < lines.size() && lines[stop_at] != "54 [INTERFACE] zr_ntrip_stop")
                ++stop_at;
            EXPECT_LT(stop_at, lines.size()) << "no stop line after the trigger";
            EXPECT_EQ(count_of(worker_start), 1u);
            EXPECT_EQ(count_of(worker_out), 1u);
            EXPECT_EQ(count_of("552 [NTRIP] zr_base_rtcm_ntrip_stop"), 1u);
        }
        zr_ntrip_stop_log();
        set_on_line(nullptr);
        expect_nothing_left(r.trigger);
    }
}

// A stop from the start's log lines once the worker exists (lines 531 and 42), with a
// sentence stored so that the worker logs in, reports and streams at once: the stop answers 1
// while the start is still under way, and from that answer on no correction and no event
// reaches the application, although the log callback goes on for 0.8 s before the start can
// carry the stop out.
TEST_F(callback_calls, stop_deferred_to_the_start_delivers_nothing_after_its_answer) {
    static std::atomic<bool> answered{false};
    static std::atomic<int> deliveries{0};
    static std::atomic<int> late_deliveries{0};
    static std::atomic<int> late_events{0};
    for (const char *trigger :
         {"531 [NTRIP] zr_base_rtcm_ntrip_start succ!", "42 [INTERFACE] zr_ntrip_start success"}) {
        SCOPED_TRACE(trigger);
        answered = false;
        deliveries = 0;
        late_deliveries = 0;
        late_events = 0;
        {
            zr_test::caster_config config;
            config.key = zr_test::build_key();
            config.sessions = {zr_test::streaming(std::vector<uint8_t>(64 * 2000, 0x5a), 64,
                                                  zr_test::session_end::linger, 1ms)};
            zr_test::loopback_caster caster(config);
            ASSERT_TRUE(caster.listening());

            std::atomic<std::thread::id> starter{};
            std::atomic<int32_t> stop_answer{99};
            const std::string line_of_stop = trigger;
            set_on_line([&](const std::string &line) {
                if (line != line_of_stop || std::this_thread::get_id() != starter.load()) return;
                // The worker streams while the start waits on this line.
                const auto until = std::chrono::steady_clock::now() + 3s;
                while (deliveries.load() == 0 && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(1ms);
                stop_answer = zr_ntrip_stop();
                answered = true;
                std::this_thread::sleep_for(800ms);
            });
            auto on_rtcm = [](const char *, uint32_t) {
                deliveries.fetch_add(1);
                if (answered.load()) late_deliveries.fetch_add(1);
            };
            auto on_event = [](const zr_ntrip_event *) {
                if (answered.load()) late_events.fetch_add(1);
            };
            ASSERT_EQ(zr_ntrip_set_event_callback(+on_event), 1);
            ASSERT_EQ(zr_ntrip_start_log(1, &hooked_log), 1);
            zr::gga_store_fill(zr::client_instance(), gga);
            ntrip_settings s = good_settings();
            s.port = caster.port();
            int32_t start_answer = 99;
            within(10000ms, std::string("zr_ntrip_start with a stop at ") + trigger, [&] {
                starter = std::this_thread::get_id();
                start_answer = zr_ntrip_start(&s, +on_rtcm);
            });
            EXPECT_EQ(start_answer, 1);
            EXPECT_EQ(stop_answer.load(), 1);
            EXPECT_GT(deliveries.load(), 0) << "the worker never streamed before the stop";
            EXPECT_EQ(late_deliveries.load(), 0) << "corrections after the stop answered 1";
            EXPECT_EQ(late_events.load(), 0) << "events after the stop answered 1";
            EXPECT_EQ(zr_ntrip_get_ConnectState(), 0);
            zr_ntrip_stop_log();
            zr_ntrip_set_event_callback(nullptr);
            set_on_line(nullptr);
        }
        expect_nothing_left(trigger);
    }
}

// A stop on the worker thread is refused and the worker goes on; a stop from another thread
// then ends it. The worker's log callback (its first line) and its correction callback
// (a frame from the loopback caster) are the two ways onto that thread; zr_ntrip_stop and
// zr_ntrip_stop_rtcm are refused alike.
TEST_F(callback_calls, stop_on_the_worker_thread_is_refused_and_the_client_goes_on) {
    struct row {
        const char *name;
        bool from_correction;  // else from the worker's first log line
        bool lower_layer;      // zr_ntrip_stop_rtcm instead of zr_ntrip_stop
        const char *refusal;   // the line the refusal writes, where it can be delivered
    };
    const row rows[] = {
        {"zr_ntrip_stop from the log callback", false, false, nullptr},
        {"zr_ntrip_stop_rtcm from the log callback", false, true, nullptr},
        {"zr_ntrip_stop from the correction callback", true, false,
         "51 [INTERFACE] zr_ntrip_stop fail, called on the worker thread, the client keeps "
         "running"},
        {"zr_ntrip_stop_rtcm from the correction callback", true, true,
         "555 [NTRIP] zr_ntrip_stop_rtcm fail, called on the worker thread, the client keeps "
         "running"},
    };
    static std::atomic<int> calls{0};
    static std::atomic<int32_t> answer{99};
    static std::atomic<bool> lower_layer{false};
    static std::atomic<int> deliveries{0};
    auto stop_once = [] {
        if (calls.fetch_add(1) == 0)
            answer = lower_layer.load() ? zr_ntrip_stop_rtcm() : zr_ntrip_stop();
    };
    static void (*stop_from_here)() = nullptr;
    stop_from_here = +stop_once;
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        {
            std::lock_guard<std::mutex> g(hook().mutex);
            hook().lines.clear();
        }
        calls = 0;
        answer = 99;
        deliveries = 0;
        lower_layer = r.lower_layer;
        {
            zr_test::caster_config config;
            config.key = zr_test::build_key();
            config.sessions = {zr_test::streaming(std::vector<uint8_t>(64 * 40, 0x5a), 64,
                                                  zr_test::session_end::linger, 20ms)};
            zr_test::loopback_caster caster(config);
            ASSERT_TRUE(caster.listening());

            if (!r.from_correction) {
                set_on_line([](const std::string &line) {
                    if (line == worker_start) stop_from_here();
                });
            }
            ASSERT_EQ(zr_ntrip_start_log(1, &hooked_log), 1);
            ntrip_settings s = good_settings();
            s.port = caster.port();
            auto on_rtcm = [](const char *, uint32_t) {
                deliveries.fetch_add(1);
                stop_from_here();
            };
            ASSERT_EQ(zr_ntrip_start(&s, r.from_correction ? +on_rtcm : &ignore_rtcm), 1);
            ASSERT_EQ(zr_ntrip_send_nmea(gga), 1);
            // The callback counts itself in before its stop returns: wait for the answer.
            const auto until = std::chrono::steady_clock::now() + 10s;
            while (answer.load() == 99 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(2ms);
            ASSERT_GE(calls.load(), 1) << "the callback never ran";
            EXPECT_EQ(answer.load(), 0);
            if (r.refusal != nullptr) {
                const auto deadline = std::chrono::steady_clock::now() + 2s;
                while (count_of(r.refusal) == 0 && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(2ms);
                EXPECT_EQ(count_of(r.refusal), 1u);
                // The worker goes on delivering after the refusal.
                const int seen = deliveries.load();
                const auto more = std::chrono::steady_clock::now() + 5s;
                while (deliveries.load() <= seen && std::chrono::steady_clock::now() < more)
                    std::this_thread::sleep_for(2ms);
                EXPECT_GT(deliveries.load(), seen) << "no delivery after the refused stop";
            }
            EXPECT_NE(zr_ntrip_get_ConnectState(), 0) << "the client stopped";
            EXPECT_EQ(count_of(worker_out), 0u) << "the worker ended";
            EXPECT_EQ(zr_ntrip_stop(), 1);
            EXPECT_EQ(count_of(worker_out), 1u);
            EXPECT_EQ(count_of(worker_start), 1u);
            EXPECT_EQ(zr_ntrip_stop(), 0);
            zr_ntrip_stop_log();
            set_on_line(nullptr);
        }
        expect_nothing_left(r.name);
    }
}

// A log callback that calls the interface on every line it gets: the lines its own calls
// write on its thread are dropped instead of handed back to it, so nothing recurses; the
// calls answer as they would from anywhere else and the worker's lines still arrive.
TEST_F(callback_calls, log_callback_calling_the_interface_on_every_line_does_not_recurse) {
    struct row {
        const char *name;
        bool starts;  // else stops
    };
    const row rows[] = {{"zr_ntrip_start on every line", true},
                        {"zr_ntrip_stop on every line", false}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        {
            std::lock_guard<std::mutex> g(hook().mutex);
            hook().lines.clear();
        }
        std::mutex answers_mutex;
        std::vector<int32_t> answers;
        std::atomic<int> deepest{0};
        static const ntrip_settings s = good_settings();
        const bool starts = r.starts;
        ASSERT_EQ(zr_ntrip_start_log(1, &hooked_log), 1);
        set_on_line([&](const std::string &) {
            // How deep the callback is nested on this thread (other threads may be inside it
            // at the same time).
            static thread_local int depth = 0;
            ++depth;
            if (depth > deepest.load()) deepest = depth;
            const int32_t a = starts ? zr_ntrip_start(&s, &ignore_rtcm) : zr_ntrip_stop();
            --depth;
            std::lock_guard<std::mutex> g(answers_mutex);
            answers.push_back(a);
        });
        int32_t start_answer = 99;
        int32_t stop_answer = 99;
        within(5000ms, r.name, [&] {
            start_answer = zr_ntrip_start(&s, &ignore_rtcm);
            std::this_thread::sleep_for(50ms);  // the worker logs meanwhile
            stop_answer = zr_ntrip_stop();
        });
        // Before the log's own last line, which would start the client again.
        set_on_line(nullptr);
        zr_ntrip_stop_log();
        EXPECT_EQ(start_answer, 1);
        std::vector<int32_t> got;
        {
            std::lock_guard<std::mutex> g(answers_mutex);
            got = answers;
        }
        ASSERT_FALSE(got.empty());
        if (r.starts) {
            // Every start from the callback meets a client that is starting, started or
            // stopping: "already started".
            for (int32_t a : got) EXPECT_EQ(a, 0);
            EXPECT_EQ(stop_answer, 1);
        } else {
            // The first stop, on the starting thread, is carried out by the start; every
            // later one finds it asked for, refused on the worker, or done.
            EXPECT_EQ(got.front(), 1);
            for (size_t i = 1; i < got.size(); ++i) EXPECT_EQ(got[i], 0) << "answer " << i;
            EXPECT_EQ(stop_answer, 0) << "the start returned with the client running";
        }
        EXPECT_EQ(deepest.load(), 1) << "the callback was entered again from inside itself";
        // The lines the callback's own calls wrote never reached it; the one of the last
        // stop, made outside the callback, did.
        EXPECT_EQ(count_of("20 [INTERFACE] zr_ntrip already start"), 0u);
        EXPECT_EQ(count_of("49 [INTERFACE] zr_ntrip already stop"), r.starts ? 0u : 1u);
        EXPECT_EQ(count_of(worker_start), 1u) << "the worker's lines stopped arriving";
        EXPECT_EQ(zr_ntrip_stop(), 0);
        expect_nothing_left(r.name);
    }
}

}  // namespace
