// Stops from end to end: wherever the worker waits, zr_ntrip_stop returns at once, the
// worker's last line is 332 with state 5, its socket is closed, no failure is logged for the
// wait the stop cut short, and no correction reaches the app afterwards. Also: repeated
// start and stop with the stored sentence kept, the states a session shows, and no
// descriptor left behind by 50 reconnections.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "e2e_fixture.h"

using namespace zr_test;

namespace {

// Worker lines that report a failure; none may follow the stop.
const std::set<int> failure_lines = {286, 296, 299, 307, 317, 323, 335};

int line_number(const std::string &line) { return std::atoi(line.c_str()); }

// Checks the log from the stop's first line on: no failure line, the worker's last line is
// 332 with state 5, then exactly the stop sequence's own lines.
void expect_clean_way_out(const std::vector<timed_line> &lines) {
    size_t stop_at = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].text == "54 [INTERFACE] zr_ntrip_stop") stop_at = i;
    ASSERT_LT(stop_at, lines.size()) << "no stop line";
    std::vector<std::string> after;
    for (size_t i = stop_at + 1; i < lines.size(); ++i) {
        EXPECT_EQ(failure_lines.count(line_number(lines[i].text)), 0u)
            << "failure logged after the stop: " << lines[i].text;
        after.push_back(lines[i].text);
    }
    const std::vector<std::string> tail = {"332 [NTRIP] ntrip_client_controller out, state:5",
                                           "469 [NTRIP] zr_ntrip_uninit success",
                                           "548 [NTRIP] zr_base_data_ntrip_uninit sucess, state:5",
                                           "552 [NTRIP] zr_base_rtcm_ntrip_stop"};
    ASSERT_GE(after.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(after.end() - static_cast<long>(tail.size()), after.end()),
              tail);
}

// One place where the worker waits: what the caster does, and how the test knows the
// worker has got there.
struct stop_case {
    const char *name;
    int32_t interval;
    double bound_ms;  // the stop's limit, far below what the wait would last
    std::function<void(std::unique_ptr<loopback_caster> &, std::unique_ptr<unanswering_host> &,
                       int32_t &port)>
        arrange;
    std::function<bool(const loopback_caster *)> worker_waits;
    // Holds after the stop when the stop cut that very wait short (unset: nothing to check).
    std::function<bool()> cut_short = nullptr;
};

bool seen_line(int number) { return !observed::get().numbered(number).empty(); }

// A position report begun at line `from` or later (595) has not logged its send (238).
bool report_waits(size_t from) {
    const auto lines = observed::get().lines();
    bool waits = false;
    for (size_t i = from; i < lines.size(); ++i) {
        const int n = std::atoi(lines[i].text.c_str());
        if (n == 595) waits = true;
        if (n == 238) waits = false;
    }
    return waits;
}

// Fills the send buffer of the process's socket connected to the caster's port, as a caster
// that stopped reading does over time: true once no byte more fits. Smaller and smaller
// sends, down to one byte: a small send may still fit the last queued segment after a large
// one found no room.
bool fill_socket_to(uint16_t port) {
    for (int fd = 0; fd < 1024; ++fd) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &len) != 0 ||
            peer.sin_family != AF_INET || ntohs(peer.sin_port) != port)
            continue;
        static const std::vector<char> junk(4096, 'j');
        for (const size_t size : {size_t{4096}, size_t{512}, size_t{64}, size_t{1}}) {
            for (int i = 0;; ++i) {
                if (i == 1 << 20) return false;
                if (send(fd, junk.data(), size, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
                break;
            }
        }
        return true;
    }
    return false;
}

const stop_case stop_cases[] = {
    {"while_connecting_to_a_host_that_never_answers", 30, 1000,
     [](auto &, auto &host, int32_t &port) {
         host = std::make_unique<unanswering_host>();
         port = host->port();
     },
     [](const loopback_caster *) {
         // The connect has begun and has not ended.
         return seen_line(634) && !seen_line(286);
     }},
    {"while_waiting_for_a_silent_casters_answer", 30, 1000,
     [](auto &caster, auto &, int32_t &port) {
         caster_session silent;
         silent.answer = zr_test::caster_answer::silent;
         caster = std::make_unique<loopback_caster>(caster_with({silent}));
         port = caster->port();
     },
     [](const loopback_caster *caster) {
         const auto logins = caster->logins();
         return !logins.empty() && logins[0].complete;
     }},
    {"while_a_receive_waits", 30, 1000,
     [](auto &caster, auto &, int32_t &port) {
         // A frame every 1.5 s: the stop falls into a receive that would wait for the next.
         caster = std::make_unique<loopback_caster>(
             caster_with({streaming(pattern(20 * 1024), 1024, session_end::linger, 1500ms)}));
         port = caster->port();
     },
     [](const loopback_caster *) { return observed::get().delivery_count() >= 1; }},
    {"at_a_flood", 30, 1000,
     [](auto &caster, auto &, int32_t &port) {
         // Frames as fast as the client takes them: the stop most likely finds a receive
         // holding its chunk back for what is left of the 5 ms after the one before.
         caster =
             std::make_unique<loopback_caster>(caster_with({streaming(pattern(16 << 20), 1024)}));
         port = caster->port();
     },
     [](const loopback_caster *) { return observed::get().delivery_count() >= 100; }},
    {"while_a_reports_send_blocks", 30, 1000,
     [](auto &caster, auto &, int32_t &port) {
         // A frame every 300 ms keeps the worker reporting (once in 900 ms); the caster reads none.
         caster_session s = streaming(pattern(100 * 1024), 1024, session_end::linger, 300ms);
         s.stream->read_between_frames = false;
         caster_config config = caster_with({s});
         config.receive_buffer = 1;
         caster = std::make_unique<loopback_caster>(config);
         port = caster->port();
     },
     [](const loopback_caster *caster) {
         if (observed::get().delivery_count() < 1) return false;
         static bool long_sentence = false;
         if (!long_sentence) {
             // The longest sentence the store takes: a report needs room for all of it.
             std::string gga = "$GPGGA,092750.000,5321.6802,N,00630.3372,W,1,8,1.03,61.7,M,";
             gga.resize(509, '0');
             long_sentence = zr_ntrip_send_nmea((gga + "\r\n").c_str()) == 1;
         }
         // The socket is filled until a report begun after the fill (595) has not logged its
         // send (238). The worker logs that line after the test's last write to its socket,
         // which orders that write before anything the worker does with the socket later.
         static size_t filled_at = SIZE_MAX;
         if (filled_at != SIZE_MAX && report_waits(filled_at)) return true;
         fill_socket_to(caster->port());
         filled_at = observed::get().line_count();
         return false;
     },
     // The report was still waiting when the stop came: its send never logged.
     [] { return report_waits(0); }},
    {"during_a_pause", 1, 500, [](auto &, auto &, int32_t &port) { port = absent_port(); },
     [](const loopback_caster *) { return seen_line(286); }},
};

class stop_in : public e2e, public ::testing::WithParamInterface<stop_case> {};

TEST_P(stop_in, returns_at_once_and_leaves_cleanly) {
    const stop_case &c = GetParam();
    std::unique_ptr<loopback_caster> caster;
    std::unique_ptr<unanswering_host> host;
    int32_t port = 0;
    c.arrange(caster, host, port);
    ASSERT_NE(port, 0);
    if (caster) ASSERT_TRUE(caster->listening());
    const int descriptors = open_descriptors();

    start(settings_for(port, c.interval));
    ASSERT_TRUE(eventually([&] { return c.worker_waits(caster.get()); }, 10s));
    std::this_thread::sleep_for(200ms);  // well inside the wait
    const double took = stop_ms();
    EXPECT_LT(took, c.bound_ms) << "the stop waited for the worker's wait to run out";

    expect_clean_way_out(seen().lines());
    if (c.cut_short) EXPECT_TRUE(c.cut_short()) << "the wait had ended before the stop";
    EXPECT_EQ(zr_ntrip_get_ConnectState(), 0);
    // The caster in this process holds its end until it sees the client's close.
    if (caster) EXPECT_TRUE(caster->wait_sessions_ended(1, 2s)) << "the caster saw no close";
    EXPECT_EQ(open_descriptors(), descriptors) << "a socket or the wake was left open";
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(seen().after_stop(), 0) << "a correction reached the app after the stop";
}

INSTANTIATE_TEST_SUITE_P(e2e, stop_in, ::testing::ValuesIn(stop_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(e2e, stop_while_no_socket_is_held_logs_no_close) {
    start(settings_for(absent_port()));
    ASSERT_TRUE(eventually([] { return seen_line(286); }, 10s));
    stop_ms();
    expect_clean_way_out(seen().lines());
    EXPECT_TRUE(seen().numbered(335).empty());
}

TEST_F(e2e, stop_and_start_again_keep_the_stored_sentence) {
    loopback_caster caster(caster_with({streaming(pattern(4 * 1024))}));
    ASSERT_TRUE(caster.listening());
    // The sentence is handed in once, in the first run only, just after its start: that
    // run's first report may come before it (line 296 then), the later runs' may not.
    size_t after_first_run = 0;
    for (size_t run = 0; run < 5; ++run) {
        start(settings_for(caster.port()), run == 0 ? gga : nullptr);
        ASSERT_TRUE(caster.wait_reports(run + 1, 5s)) << "run " << run;
        ASSERT_TRUE(eventually([&] { return caster.expected_deliveries(run).size() == 4; }, 5s));
        EXPECT_EQ(caster.reports_text(run).substr(0, std::strlen(gga)), gga) << "run " << run;
        EXPECT_LT(stop_ms(), 1000.0) << "run " << run;
        EXPECT_EQ(zr_ntrip_get_ConnectState(), 0);
        if (run == 0) after_first_run = seen().line_count();
    }
    EXPECT_EQ(caster.connections(), 5u);
    EXPECT_TRUE(seen().numbered(296, after_first_run).empty()) << "a start found no sentence";
}

// The session begins without a sentence, so the logged-in state lasts until one is handed in.
TEST_F(e2e, states_seen_through_a_session) {
    loopback_caster caster(
        caster_with({streaming(pattern(40 * 512), 512, session_end::linger, 20ms)}));
    ASSERT_TRUE(caster.listening());
    std::mutex mutex;
    std::vector<int32_t> states;
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
        while (sampling.load()) {
            const int32_t s = zr_ntrip_get_ConnectState();
            {
                std::lock_guard<std::mutex> g(mutex);
                if (states.empty() || states.back() != s) states.push_back(s);
            }
            std::this_thread::sleep_for(100us);
        }
    });
    auto shown = [&] {
        std::lock_guard<std::mutex> g(mutex);
        std::string text;
        for (int32_t s : states) text += std::to_string(s) + " ";
        return text;
    };
    auto saw = [&](int32_t state) {
        std::lock_guard<std::mutex> g(mutex);
        return std::find(states.begin(), states.end(), state) != states.end();
    };
    ASSERT_TRUE(eventually([&] { return saw(0); }, 5s));
    start(settings_for(caster.port()), nullptr);
    EXPECT_TRUE(eventually([&] { return saw(NTRIP_STATE_AUTHENTICATED); }, 5s)) << shown();
    ASSERT_EQ(zr_ntrip_send_nmea(gga), 1);
    ASSERT_TRUE(eventually([&] { return seen().delivery_count() >= 10; }, 10s));
    stop_ms();
    std::this_thread::sleep_for(20ms);
    sampling.store(false);
    sampler.join();

    const auto streaming_at = std::find(states.begin(), states.end(), NTRIP_STATE_STREAMING);
    ASSERT_NE(streaming_at, states.end()) << "never streaming: " << shown();
    EXPECT_EQ(states.front(), 0) << shown();
    for (auto it = states.begin() + 1; it != streaming_at; ++it)
        EXPECT_TRUE(*it >= NTRIP_STATE_INIT && *it <= NTRIP_STATE_AUTHENTICATED)
            << "before streaming: " << shown();
    EXPECT_EQ(states.back(), 0) << shown();
}

// Every reconnection makes a new socket; afterwards, and after the stop, the process holds
// what it held before the session.
TEST_F(e2e, fifty_reconnections_leave_no_descriptor_behind) {
    caster_session brief;
    brief.end = session_end::close_after_answer;
    loopback_caster caster(caster_with({brief}));
    ASSERT_TRUE(caster.listening());
    const int descriptors = open_descriptors();
    start(settings_for(caster.port()));
    ASSERT_TRUE(caster.wait_connections(51, 150s)) << caster.connections() << " connections";
    stop_ms();
    EXPECT_TRUE(caster.wait_sessions_ended(caster.connections(), 5s));
    EXPECT_EQ(open_descriptors(), descriptors);
}

}  // namespace
