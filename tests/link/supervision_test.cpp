// Link supervision against the loopback caster: the state table of readiness and
// reconnection, the connection test, the nesting of their texts, and the stream receive.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "escaped_text.h"
#include "link_fixture.h"
#include "login_request.h"
#include "log_capture.h"

using namespace zr_test;

namespace {

std::string ready_ok(int32_t state) {
    return "659 [NTRIP] zr_gnss_ntrip_ready success, state:" + std::to_string(state);
}
const std::string ready_begin = "634 [NTRIP] zr_gnss_ntrip_ready begin";
const std::string icy_ok = "191 [NTRIP] recv info: ICY 200 OK";
const std::string reconnect_begin = "669 [NTRIP] zr_gnss_ntrip_reconnect begin";
const std::string reconnect_ok = "684 [NTRIP] zr_gnss_ntrip_reconnect success, state:3";
const std::string check_begin = "711 [NTRIP] zr_check_sk_status begin";
const std::string sk_connected = "724 [NTRIP] sk_status is connect";

// The text "<prefix><handle>" of a failed connect: answers the handle, -2 when the text
// has another form.
int closed_handle(const std::string &text, const std::string &prefix) {
    if (text.compare(0, prefix.size(), prefix) != 0) return -2;
    const std::string rest = text.substr(prefix.size());
    if (rest.empty() || rest.find_first_not_of("0123456789") != std::string::npos) return -2;
    return std::atoi(rest.c_str());
}

const std::string refused_connect =
    "zr_gnss_ntrip_connect filed, connect socket server fail sk_ret=" +
    std::to_string(ZR_SK_BSD_ECONNREFUSED) + ", sk:";

// ---- Readiness and reconnection in every state --------------------------------------------

// One row of the state table: a step called in a state, what it answers, the state it leaves
// and whether it makes a new socket, connects and logs in.
struct state_case {
    const char *step;  // "ready" or "reconnect"
    int32_t state;
    int32_t result;
    int32_t state_after;
    bool logs_in;
};

const state_case state_cases[] = {
    // Readiness logs in only below NTRIP_STATE_AUTHENTICATED.
    {"ready", NTRIP_STATE_IDLE, 1, NTRIP_STATE_AUTHENTICATED, true},
    {"ready", NTRIP_STATE_INIT, 1, NTRIP_STATE_AUTHENTICATED, true},
    {"ready", NTRIP_STATE_CONNECTED, 1, NTRIP_STATE_AUTHENTICATED, true},
    {"ready", NTRIP_STATE_AUTHENTICATED, 1, NTRIP_STATE_AUTHENTICATED, false},
    {"ready", NTRIP_STATE_STREAMING, 1, NTRIP_STATE_STREAMING, false},
    {"ready", NTRIP_STATE_CLOSED, 0, NTRIP_STATE_CLOSED, false},
    // Reconnection starts over in every state below NTRIP_STATE_CLOSED.
    {"reconnect", NTRIP_STATE_IDLE, 1, NTRIP_STATE_AUTHENTICATED, true},
    {"reconnect", NTRIP_STATE_INIT, 1, NTRIP_STATE_AUTHENTICATED, true},
    {"reconnect", NTRIP_STATE_CONNECTED, 1, NTRIP_STATE_AUTHENTICATED, true},
    {"reconnect", NTRIP_STATE_AUTHENTICATED, 1, NTRIP_STATE_AUTHENTICATED, true},
    {"reconnect", NTRIP_STATE_STREAMING, 1, NTRIP_STATE_AUTHENTICATED, true},
    {"reconnect", NTRIP_STATE_CLOSED, 0, NTRIP_STATE_CLOSED, false},
};

std::string state_case_name(const ::testing::TestParamInfo<state_case> &info) {
    static const char *const names[] = {"idle",          "init",      "connected",
                                        "authenticated", "streaming", "closed"};
    return std::string(info.param.step) + "_in_state_" + names[info.param.state];
}

class step_in_state : public ::testing::TestWithParam<state_case> {};

TEST_P(step_in_state, logs_in_where_the_state_table_says) {
    const state_case &sc = GetParam();
    const bool ready = std::string(sc.step) == "ready";
    caster_link link;
    auto &[s, caster, client] = link;
    client.set_state(sc.state);
    zr::report_time_set(&client.c, 777);
    link_log log;

    char why[256] = "";
    const int32_t result = ready ? zr_gnss_ntrip_ready(&client.c, why, sizeof why)
                                 : zr_gnss_ntrip_reconnect(&client.c, why, sizeof why);
    EXPECT_EQ(result, sc.result);
    EXPECT_EQ(client.state(), sc.state_after);
    EXPECT_EQ(caster.connections(), sc.logs_in ? 1u : 0u) << "connections to the caster";
    EXPECT_EQ(client.c.sk != NTRIP_NO_SOCKET, sc.logs_in) << "a socket, made by the login";
    // Only a reconnection that logged in clears the report time: the next pass reports at once.
    EXPECT_EQ(zr::report_time_of(&client.c), sc.logs_in && !ready ? 0u : 777u);
    if (sc.result == 1) EXPECT_STREQ(why, "");
    else
        EXPECT_EQ(std::string(why),
                  "zr_gnss_ntrip_" + std::string(sc.step) + " fail, ntrip is closed");

    std::vector<std::string> lines;
    if (!ready) lines.push_back(reconnect_begin);
    if (ready || sc.logs_in) lines.push_back(ready_begin);
    if (sc.logs_in) lines.push_back(icy_ok);
    if (sc.result == 1) lines.push_back(ready_ok(ready ? sc.state_after : 3));
    if (!ready && sc.result == 1) lines.push_back(reconnect_ok);
    EXPECT_EQ(log.lines(), lines);
}

INSTANTIATE_TEST_SUITE_P(supervision, step_in_state, ::testing::ValuesIn(state_cases),
                         state_case_name);

// A refused connect: the socket just made is closed, its number is quoted, nothing else moves.
TEST(supervision, refused_connect_closes_new_socket_and_quotes_it) {
    link_settings s;
    s.port = refused_port();
    link_client client(s);
    char why[256] = "";
    EXPECT_EQ(zr_gnss_ntrip_ready(&client.c, why, sizeof why), 0);
    const int handle = closed_handle(why, refused_connect);
    ASSERT_GE(handle, 0) << "text: " << why;
    EXPECT_TRUE(is_closed_fd(handle)) << "the quoted handle is still open";
    EXPECT_EQ(client.c.sk, NTRIP_NO_SOCKET);
    EXPECT_EQ(client.state(), NTRIP_STATE_INIT);

    // Through the reconnection the same text is wrapped once more.
    EXPECT_EQ(zr_gnss_ntrip_reconnect(&client.c, why, sizeof why), 0);
    EXPECT_GE(closed_handle(why, "zr_gnss_ntrip_ready fail, " + refused_connect), 0)
        << "text: " << why;
    EXPECT_EQ(client.state(), NTRIP_STATE_INIT);
}

// A stop marks the client closed while a step of the worker may be under way: a step that
// succeeds afterwards never writes its state over the closed mark, so the loop's way out sees
// NTRIP_STATE_CLOSED and no reconnection follows.
TEST(supervision, steps_never_write_over_a_closed_client) {
    caster_link link;
    char why[256] = "";
    ASSERT_TRUE(link.connect(why, sizeof why)) << why;
    zr::state_set(&link.client.c, NTRIP_STATE_CLOSED);
    ASSERT_EQ(zr_gnss_ntrip_connect(&link.client.c, why, sizeof why), 0)
        << "a connected socket connected again";
    char login_why[256] = "";
    zr_gnss_ntrip_authenticate(&link.client.c, login_why, sizeof login_why);
    EXPECT_EQ(link.client.state(), NTRIP_STATE_CLOSED) << "the login wrote over the stop";
    zr_gnss_ntrip_send_nmea(&link.client.c, "$GPGGA,1", why, sizeof why);
    EXPECT_EQ(link.client.state(), NTRIP_STATE_CLOSED);
    EXPECT_EQ(zr_gnss_ntrip_reconnect(&link.client.c, why, sizeof why), 0);
    EXPECT_STREQ(why, "zr_gnss_ntrip_reconnect fail, ntrip is closed");
    EXPECT_EQ(link.client.state(), NTRIP_STATE_CLOSED);
}

// A failed login closes its socket and leaves NTRIP_STATE_INIT; the next readiness call starts
// over.
TEST(supervision, ready_after_failed_login_makes_new_socket) {
    caster_config config = caster_for(link_settings{});
    config.sessions = {answering(caster_answer::http_ok_without_icy), caster_session{}};
    caster_link link(link_settings{}, config);
    auto &[s, caster, client] = link;
    char why[256] = "";
    ASSERT_EQ(zr_gnss_ntrip_ready(&client.c, why, sizeof why), 0);
    ASSERT_EQ(client.state(), NTRIP_STATE_INIT);
    ASSERT_EQ(client.c.sk, NTRIP_NO_SOCKET);
    EXPECT_EQ(zr_gnss_ntrip_ready(&client.c, why, sizeof why), 1) << why;
    EXPECT_EQ(client.state(), NTRIP_STATE_AUTHENTICATED);
    ASSERT_EQ(caster.connections(), 2u);
    EXPECT_EQ(caster.logins().at(1).request, expected_request(s));
}

// ---- The connection test -----------------------------------------------------------------

TEST(supervision, check_of_established_link_does_nothing_else) {
    caster_link link;
    auto &[s, caster, client] = link;
    ASSERT_TRUE(link.log_in());
    char why[256] = "";
    const int32_t sk = client.c.sk;
    link_log log;
    EXPECT_EQ(zr_check_sk_status(&client.c, why, sizeof why), 1);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{check_begin, sk_connected}));
    EXPECT_EQ(client.c.sk, sk);
    EXPECT_EQ(caster.connections(), 1u);
}

TEST(supervision, check_after_caster_closed_reconnects_on_new_socket) {
    caster_config config = caster_for(link_settings{});
    config.sessions = {ending(session_end::close_after_answer), caster_session{}};
    caster_link link(link_settings{}, config);
    auto &[s, caster, client] = link;
    ASSERT_TRUE(link.log_in());
    char why[256] = "";
    client.set_state(NTRIP_STATE_STREAMING);
    ASSERT_TRUE(wait_tcp_state(client.c.sk, 8)) << "the caster's close never arrived";
    zr::report_time_set(&client.c, 555);
    link_log log;

    EXPECT_EQ(zr_check_sk_status(&client.c, why, sizeof why), 1) << why;
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  check_begin, "716 [NTRIP] socket is disconnected, sk_disconnect, state:8",
                  reconnect_begin, ready_begin, icy_ok, ready_ok(3), reconnect_ok, sk_connected}));
    EXPECT_EQ(client.state(), NTRIP_STATE_AUTHENTICATED);
    EXPECT_EQ(zr::report_time_of(&client.c), 0u);
    ASSERT_EQ(caster.connections(), 2u) << "no second connection reached the caster";
    EXPECT_EQ(zr_sk_get_conn_state(client.c.sk), 1) << "the new socket is not established";
}

// Every level wraps the text below it, each cut to the buffer it is written into: the
// login's answer (512 bytes) into ready's 256, that into reconnect's 256, that into the
// check's 128, that into the caller's.
TEST(supervision, nested_texts_are_cut_at_every_level) {
    caster_link link(answering(caster_answer::oversized));
    auto &[s, caster, client] = link;
    client.set_state(NTRIP_STATE_STREAMING);  // and no socket: the check finds state 0
    link_log log;

    const std::string answer = loopback_caster::oversized_text().substr(0, 512);
    const std::string in_ready = cut("recv " + zr_test::escaped(answer), 256);
    const std::string in_reconnect = cut("zr_gnss_ntrip_authenticate filed, " + in_ready, 256);
    const std::string in_check = cut("zr_gnss_ntrip_ready fail, " + in_reconnect, 128);
    const std::string full = "socket is disconnected and reconnect fail, " + in_check;

    for (uint32_t size : {1024u, 100u}) {
        char why[1100];
        std::memset(why, '#', sizeof why);
        client.set_state(NTRIP_STATE_STREAMING);
        EXPECT_EQ(zr_check_sk_status(&client.c, why, size), 0);
        EXPECT_EQ(std::string(why), cut(full, size)) << "caller capacity " << size;
        EXPECT_EQ(why[size], '#') << "written beyond the caller's capacity";
        EXPECT_EQ(client.state(), NTRIP_STATE_INIT);
        EXPECT_EQ(client.c.sk, NTRIP_NO_SOCKET);
    }
    EXPECT_TRUE(log.contains("716 [NTRIP] socket is disconnected, sk_disconnect, state:0"));
}

// The bare connection test reads the kernel's TCP state and nothing else: it neither logs
// nor closes, and writes a text only when the link is down.
TEST(supervision, bare_connection_test_answers_the_tcp_state) {
    struct row {
        const char *name;
        session_end end;    // the caster stays, or closes right after its answer
        uint8_t tcp_state;  // awaited before the test: established (1) or close wait (8)
        int32_t result;
        const char *text;  // "untouched": nothing written
    };
    const row rows[] = {
        {"live link", session_end::linger, 1, 1, "untouched"},
        {"caster closed", session_end::close_after_answer, 8, 0, "sk_disconnect, state:8"},
    };
    for (const row &r : rows) {
        caster_link link(ending(r.end));
        auto &[s, caster, client] = link;
        ASSERT_TRUE(link.log_in()) << r.name;
        ASSERT_TRUE(wait_tcp_state(client.c.sk, r.tcp_state)) << r.name;
        link_log log;
        char why[64] = "untouched";
        EXPECT_EQ(zr_is_sk_connect(client.c.sk, why, sizeof why), r.result) << r.name;
        EXPECT_STREQ(why, r.text) << r.name;
        EXPECT_EQ(zr_is_sk_connect(client.c.sk, nullptr, 0), r.result) << r.name;
        EXPECT_FALSE(is_closed_fd(client.c.sk)) << r.name << ": the bare test must not close";
        EXPECT_TRUE(log.lines().empty()) << r.name << ": the bare test must not log";
    }
    char why[64] = "";
    EXPECT_EQ(zr_is_sk_connect(NTRIP_NO_SOCKET, why, sizeof why), 0);
    EXPECT_STREQ(why, "sk_disconnect, state:0");
    EXPECT_EQ(zr_is_sk_connect(NTRIP_NO_SOCKET, nullptr, 0), 0);
}

// ---- The stream receive --------------------------------------------------------------------

TEST(supervision, receive_refuses_every_state_but_streaming) {
    std::vector<uint8_t> source(64);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7);
    caster_link link(streaming(source));
    ASSERT_TRUE(link.stream());
    ntrip_client &c = link.client.c;

    char buf[20480];
    for (int32_t state : {NTRIP_STATE_IDLE, NTRIP_STATE_INIT, NTRIP_STATE_CONNECTED,
                          NTRIP_STATE_AUTHENTICATED, NTRIP_STATE_CLOSED}) {
        zr::state_set(&c, state);
        int32_t received = 77;
        EXPECT_EQ(zr_gnss_ntrip_recv(&c, buf, sizeof buf, &received), -1) << "state " << state;
        EXPECT_EQ(received, 0) << "state " << state;
    }
    // Nothing was taken from the socket by the refused calls.
    zr::state_set(&c, NTRIP_STATE_STREAMING);
    const std::vector<uint8_t> wire = link.caster.wire(0);
    std::vector<uint8_t> got;
    while (got.size() < wire.size()) {
        int32_t received = 0;
        ASSERT_EQ(zr_gnss_ntrip_recv(&c, buf, sizeof buf, &received), 1);
        ASSERT_GT(received, 0);
        got.insert(got.end(), buf, buf + received);
    }
    EXPECT_EQ(got, wire);
    EXPECT_EQ(zr_gnss_ntrip_recv(nullptr, buf, sizeof buf, nullptr), -1);
}

TEST(supervision, receive_of_silent_stream_times_out_after_interval_plus_two) {
    caster_link link(streaming(std::vector<uint8_t>(32, 0x5A)));
    ASSERT_TRUE(link.stream());
    ntrip_client &c = link.client.c;
    char buf[20480];
    int32_t received = 0;
    ASSERT_EQ(zr_gnss_ntrip_recv(&c, buf, sizeof buf, &received), 1);
    ASSERT_EQ(received, 36);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(zr_gnss_ntrip_recv(&c, buf, sizeof buf, &received), ZR_SK_ERR_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 2500ms)
        << "broadcast_interval 1 waits 3 seconds";
}

}  // namespace

namespace {

// Every step refuses a missing client without touching anything.
TEST(supervision, missing_client_is_refused_by_every_step) {
    struct row {
        const char *name;
        int32_t (*step)(ntrip_client *, char *, uint32_t);
        int32_t result;
        const char *text;
    };
    const row rows[] = {
        {"connect", &zr_gnss_ntrip_connect, 0, "ntrip is NULL"},
        {"authenticate", &zr_gnss_ntrip_authenticate, 0, "ntirp is null"},
        {"ready", &zr_gnss_ntrip_ready, 0, "zr_gnss_ntrip_ready fail, ntrip is null"},
        {"reconnect", &zr_gnss_ntrip_reconnect, 0, "zr_gnss_ntrip_reconnect fail, ntrip is null"},
        {"check", &zr_check_sk_status, 0, "zr_check_sk_status fail, ntrip is null"},
        {"report", &zr_get_and_send_gga, ZR_GGA_ERR_EMPTY,
         "zr_get_and_send_gga fail, ntrip is null"},
    };
    for (const row &r : rows) {
        char why[128] = "";
        EXPECT_EQ(r.step(nullptr, why, sizeof why), r.result) << r.name;
        EXPECT_STREQ(why, r.text) << r.name;
    }
}

}  // namespace
