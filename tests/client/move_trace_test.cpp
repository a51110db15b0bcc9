// The trace of the client's moves: with the switch on, a start, a session at the loopback
// caster and a stop write one line for every word that changes, in the order the sequences
// change them, on the thread that changes them; with the switch off not one line more than
// the client's own. A debug build stops at a move that its row does not allow.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "build_key.h"
#include "client/client.h"
#include "client_fixture.h"
#include "client_settings.h"
#include "link/context.h"
#include "loopback_caster.h"
#include "zr_ntrip.h"

using namespace std::chrono_literals;

namespace {

constexpr const char *gga =
    "$GPGGA,092750.000,5321.6802,N,00630.3372,W,1,8,1.03,61.7,M,55.2,M,,*76";
const std::string trace_head = "900 [NTRIP] move ";

// Every line with the thread that wrote it.
struct written_line {
    std::thread::id thread;
    std::string text;
};
struct collector {
    std::mutex mutex;
    std::vector<written_line> lines;
};
collector &collected() {
    static collector c;
    return c;
}
void collect(const char *line, uint32_t length) {
    std::lock_guard<std::mutex> g(collected().mutex);
    collected().lines.push_back({std::this_thread::get_id(), std::string(line, length)});
}

bool is_trace(const std::string &line) {
    return line.compare(0, trace_head.size(), trace_head) == 0;
}

// A trace line without its "when" text (the row's prose), which the test does not restate:
// "state INIT -> CLOSED by stop".
std::string move_of(const std::string &line) {
    const std::string rest = line.substr(trace_head.size());
    return rest.substr(0, rest.find(':'));
}

// The lines of one thread (of every other thread but `thread` when `others`), trace lines
// cut to their move.
std::vector<std::string> lines_of(std::thread::id thread, bool others, bool trace_only) {
    std::lock_guard<std::mutex> g(collected().mutex);
    std::vector<std::string> out;
    for (const written_line &l : collected().lines) {
        if ((l.thread == thread) == others) continue;
        if (is_trace(l.text)) out.push_back(move_of(l.text));
        else if (!trace_only) out.push_back(l.text);
    }
    return out;
}

// Turns the trace on for a scope and off again, wherever the test ends.
struct trace_switched {
    explicit trace_switched(bool on) { zr::move_trace_switch(on); }
    ~trace_switched() { zr::move_trace_switch(false); }
};

std::string state_name(int32_t state) {
    static const char *const names[] = {"IDLE",          "INIT",      "CONNECTED",
                                        "AUTHENTICATED", "STREAMING", "CLOSED"};
    return state >= 0 && state <= NTRIP_STATE_CLOSED ? names[state] : "?";
}

zr_test::caster_session streaming_session(zr_test::session_end end) {
    zr_test::caster_session s;
    zr_test::frame_stream f;
    f.source.assign(600, 0x5a);
    f.payload_size = 200;
    s.stream = f;
    s.end = end;
    return s;
}

using move_trace = zr_test::client_fixture;

TEST_F(move_trace, start_session_and_stop_trace_every_move_where_it_is_made) {
    struct scenario {
        const char *name;
        std::vector<zr_test::caster_session> sessions;
        size_t connections;  // the client is streaming on the last of them when it stops
        std::vector<std::string> worker_moves;
    };
    const std::vector<std::string> login = {"state INIT -> CONNECTED by worker",
                                            "state CONNECTED -> AUTHENTICATED by worker",
                                            "state AUTHENTICATED -> STREAMING by worker"};
    std::vector<std::string> relogin = login;
    relogin.push_back("state STREAMING -> INIT by worker");  // the link is dropped
    relogin.insert(relogin.end(), login.begin(), login.end());
    const std::vector<scenario> scenarios = {
        {"one login", {streaming_session(zr_test::session_end::linger)}, 1, login},
        {"the caster closes after its frames, the client logs in again",
         {streaming_session(zr_test::session_end::close_after_stream),
          streaming_session(zr_test::session_end::linger)},
         2,
         relogin},
    };

    for (const scenario &sc : scenarios) {
        for (const bool on : {true, false}) {
            SCOPED_TRACE(std::string(sc.name) + (on ? ", trace on" : ", trace off"));
            zr_test::caster_config config;
            config.key = zr_test::build_key();
            config.sessions = sc.sessions;
            zr_test::loopback_caster caster(config);
            ASSERT_TRUE(caster.listening());
            ntrip_settings s = zr_test::good_settings();
            s.port = caster.port();
            const std::string before = state_name(zr::state_get(zr::client_instance()));

            trace_switched trace(on);
            {
                std::lock_guard<std::mutex> g(collected().mutex);
                collected().lines.clear();
            }
            zr_ntrip_log_start(0, &collect);
            zr_ntrip_setUserAgreePrivacy(1);
            ASSERT_EQ(zr_ntrip_start(&s, &zr_test::ignore_rtcm), 1);
            EXPECT_EQ(zr_ntrip_send_nmea(gga), 1);
            ASSERT_TRUE(caster.wait_connections(sc.connections, 30s));
            const auto limit = std::chrono::steady_clock::now() + 30s;
            while (zr_ntrip_get_ConnectState() != NTRIP_STATE_STREAMING &&
                   std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(5ms);
            ASSERT_EQ(zr_ntrip_get_ConnectState(), NTRIP_STATE_STREAMING);
            ASSERT_EQ(caster.connections(), sc.connections);
            ASSERT_EQ(zr_ntrip_stop(), 1);
            zr_ntrip_log_stop();

            std::vector<std::string> mine = {
                "37 [NTRIP_LOG] zr_ntrip_log_start, level:0",
                "move consent withheld -> given by application",
                "move phase stopped -> starting by start",
                "move state " + before + " -> INIT by application",
                "move running clear -> set by application",
                "move is_init clear -> set by application",
                "439 [NTRIP] zr_ntrip init success",
                "move rtcm_callback none -> set by start",
                "529 [NTRIP] zr_base_rtcm_ntrip_start",
                "move key_hold free -> held by start",
                "531 [NTRIP] zr_base_rtcm_ntrip_start succ!",
                "42 [INTERFACE] zr_ntrip_start success",
                "move phase starting -> started by start",
                std::string("60 [INTERFACE] zr_ntrip_send_nmea, ") + gga,
                "move phase started -> stopping by stop",
                "54 [INTERFACE] zr_ntrip_stop",
                "move state STREAMING -> CLOSED by stop",
                "move running set -> clear by stop",
                "move rtcm_callback set -> none by stop",
                "move key_hold held -> free by stop",
                "move is_init set -> clear by application",
                "469 [NTRIP] zr_ntrip_uninit success",
                "548 [NTRIP] zr_base_data_ntrip_uninit sucess, state:5",
                "552 [NTRIP] zr_base_rtcm_ntrip_stop",
                "move phase stopping -> stopped by stop",
                "44 [NTRIP_LOG] zr_ntrip_log_stop",
            };
            std::vector<std::string> expected;
            for (const std::string &line : mine) {
                if (line.compare(0, 5, "move ") != 0) expected.push_back(line);
                else if (on) expected.push_back(line.substr(5));
            }
            const auto me = std::this_thread::get_id();
            EXPECT_EQ(lines_of(me, false, false), expected) << "this thread's lines";
            EXPECT_EQ(lines_of(me, true, true), on ? sc.worker_moves : std::vector<std::string>{})
                << "the worker's moves";
            zr_ntrip_setUserAgreePrivacy(0);
        }
    }
}

// The rows are what the debug build holds the code to: a door used where its row does not
// allow it ends the program, naming the row; a shipped build makes the move as asked.
TEST(move_check, a_move_its_row_does_not_list_stops_a_debug_build) {
    if (!zr::move_checks) GTEST_SKIP() << "a build with NDEBUG checks no move";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct misuse {
        const char *name;
        int32_t state;
        const zr::move_row &row;
    };
    const misuse cases[] = {
        {"a login accepted before any connection", NTRIP_STATE_INIT, zr::state_moves::logged_in},
        {"a report sent before the login", NTRIP_STATE_CONNECTED, zr::state_moves::streaming},
        {"the stop's mark on a context never filled", NTRIP_STATE_IDLE, zr::state_moves::closed},
    };
    for (const misuse &m : cases) {
        SCOPED_TRACE(m.name);
        ntrip_client c{};
        c.sk = NTRIP_NO_SOCKET;
        zr::state_set(&c, m.state);
        EXPECT_DEATH(
            {
                if (m.row.by == zr::mover::worker) zr::state_worker_advance(&c, m.row);
                else zr::state_app_set(&c, m.row);
            },
            "is not in its row");
    }
    // A move its row lists goes ahead.
    ntrip_client c{};
    zr::state_set(&c, NTRIP_STATE_CONNECTED);
    EXPECT_TRUE(zr::state_worker_advance(&c, zr::state_moves::logged_in));
    EXPECT_EQ(zr::state_get(&c), NTRIP_STATE_AUTHENTICATED);
}

}  // namespace
