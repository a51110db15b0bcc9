// Failures and recovery from end to end: a caster that goes silent or closes while
// streaming, one that refuses or is not there, a frame cut by a lost connection; a quick
// restart that reports at once, and no streaming state shown while no connection is held.
#include <gtest/gtest.h>

#include "e2e_fixture.h"

using namespace zr_test;

namespace {

const zr_test::report_record *first_report_on(const std::vector<zr_test::report_record> &all,
                                              size_t connection) {
    for (const auto &r : all)
        if (r.connection == connection) return &r;
    return nullptr;
}

// The stream stops while the client receives: by silence (the receive time-out) or by the
// caster's close. Either way one line 317 with the code, a new login about a second later
// and a report at once on it.
struct stream_end_case {
    const char *name;
    caster_session first;
    const char *line_317;
    double min_ms, max_ms;  // from the last data to line 317
};

class stream_end : public e2e, public ::testing::WithParamInterface<stream_end_case> {};

TEST_P(stream_end, one_receive_failure_then_a_new_login_and_a_report) {
    const stream_end_case &c = GetParam();
    loopback_caster caster(caster_with({c.first, streaming(pattern(8 * 1024, 50))}));
    ASSERT_TRUE(caster.listening());
    start(settings_for(caster.port(), 1));
    ASSERT_TRUE(eventually([&] { return seen().delivery_count() >= 8; }, 10s));
    const auto data_end = caster_clock::now();

    ASSERT_TRUE(eventually([&] { return !seen().numbered(317).empty(); }, 10s));
    const auto failure = seen().numbered(317)[0];
    EXPECT_EQ(failure.text, c.line_317);
    const double quiet = ms_between(data_end, failure.at);
    EXPECT_GE(quiet, c.min_ms);
    EXPECT_LE(quiet, c.max_ms);

    ASSERT_TRUE(caster.wait_connections(2, 10s));
    ASSERT_TRUE(caster.wait_reports(2, 10s));
    const auto reports = caster.reports();
    const auto *report = first_report_on(reports, 1);
    ASSERT_NE(report, nullptr);
    const double relogin = ms_between(failure.at, report->at);
    EXPECT_GE(relogin, 900.0) << "the pause after a receive failure is a second";
    EXPECT_LE(relogin, 3000.0);
    ASSERT_TRUE(eventually([&] { return seen().delivery_count() >= 16; }, 10s))
        << "the second connection's stream did not arrive";
    EXPECT_EQ(seen().numbered(317).size(), 1u);
    EXPECT_EQ(seen().numbered(323).size(), 0u) << "the reconnection failed";
}

caster_session closing_stream() {
    caster_session s = streaming(pattern(8 * 1024), 1024, session_end::close_after_stream);
    s.close_delay = 300ms;  // the close finds the client in its receive
    return s;
}

const stream_end_case stream_end_cases[] = {
    {"silence", streaming(pattern(8 * 1024)),
     "317 [NTRIP] zr_gnss_ntrip_recv fail, ret:1008, len:0", 2500, 5000},
    {"close", closing_stream(), "317 [NTRIP] zr_gnss_ntrip_recv fail, ret:1009, len:0", 100, 2000},
};

INSTANTIATE_TEST_SUITE_P(e2e, stream_end, ::testing::ValuesIn(stream_end_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// A caster that refuses, or none at all: the loop tries once a second and logs each reason.
struct refusal_case {
    const char *name;
    const char *reason_prefix;  // of line 286
    bool caster_up;
    const char *caster_mountpoint;
    const char *caster_password;
};

class refusal : public e2e, public ::testing::WithParamInterface<refusal_case> {};

TEST_P(refusal, the_loop_retries_once_a_second_and_logs_each_reason) {
    const refusal_case &c = GetParam();
    caster_config config = caster_with({caster_session{}});
    config.mountpoint = c.caster_mountpoint;
    config.password = c.caster_password;
    loopback_caster caster(config);
    ASSERT_TRUE(caster.listening());
    const int32_t port = c.caster_up ? caster.port() : absent_port();
    start(settings_for(port));
    // Three attempts, each a second or more after the one before it; a loaded machine may
    // need more than three seconds for them, so the count is waited for, not the time.
    ASSERT_TRUE(eventually([] { return seen().numbered(286).size() >= 3; }, 20s))
        << seen().numbered(286).size() << " attempts";

    const auto fails = seen().numbered(286);
    for (size_t i = 0; i < fails.size(); ++i) {
        EXPECT_EQ(fails[i].text.rfind(c.reason_prefix, 0), 0u) << fails[i].text;
        if (i > 0) EXPECT_GE(ms_between(fails[i - 1].at, fails[i].at), 900.0);
    }
    if (c.caster_up) {
        EXPECT_GE(caster.connections(), fails.size()) << "one login per attempt";
        EXPECT_LE(caster.connections(), fails.size() + 1);
    }
    EXPECT_TRUE(seen().numbered(312).empty());
    EXPECT_LE(zr_ntrip_get_ConnectState(), NTRIP_STATE_CONNECTED);
}

const refusal_case refusal_cases[] = {
    {"no_caster",
     "286 [NTRIP] zr_gnss_ntrip_ready fail, zr_gnss_ntrip_connect filed, connect socket server "
     "fail sk_ret=61, sk:",
     false, mountpoint, password},
    {"wrong_credentials",
     "286 [NTRIP] zr_gnss_ntrip_ready fail, zr_gnss_ntrip_authenticate filed, recv HTTP/1.1 "
     "401 Unauthorized",
     true, mountpoint, "another-password"},
    {"unknown_mountpoint",
     "286 [NTRIP] zr_gnss_ntrip_ready fail, zr_gnss_ntrip_authenticate filed, recv HTTP/1.1 "
     "404 Not Found",
     true, "OTHER_MOUNT", password},
};

INSTANTIATE_TEST_SUITE_P(e2e, refusal, ::testing::ValuesIn(refusal_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The caster closes in the middle of the third frame; a later connection streams three
// more. The cut frame is dropped, never completed with the next connection's bytes. (A close
// that the socket check finds first is followed by a login whose first receive is refused:
// the connection that streams may be the third.)
TEST_F(e2e, a_frame_cut_by_a_lost_connection_is_never_completed) {
    caster_session cut = streaming(pattern(4 * 1024, 1));
    cut.stream->close_at = 2 * (4 + 1024) + 600;
    cut.close_delay = 300ms;  // the client takes what came before the close sees it
    loopback_caster caster(caster_with({cut, streaming(pattern(3 * 1024, 2))}));
    ASSERT_TRUE(caster.listening());
    start(settings_for(caster.port()));
    ASSERT_TRUE(eventually([&] { return seen().delivery_count() >= 5; }, 15s))
        << seen().delivery_count() << " deliveries";
    ASSERT_TRUE(caster.wait_stream_written(caster.connections() - 1, 10s));
    std::this_thread::sleep_for(200ms);

    auto expected = caster.expected_deliveries(0);
    ASSERT_EQ(expected.size(), 2u);
    for (size_t i = 1; i < caster.connections(); ++i)
        for (const auto &d : caster.expected_deliveries(i)) expected.push_back(d);
    EXPECT_EQ(expected.size(), 5u);
    EXPECT_EQ(seen().deliveries(), expected);
}

// Stopped within 900 ms of its last report and started again, the client reports at its
// first pass: one login, a report at once, no refused receive.
TEST_F(e2e, a_restart_right_after_a_report_logs_in_once_and_reports_at_once) {
    loopback_caster caster(
        caster_with({streaming(pattern(200 * 256), 256, session_end::linger, 50ms)}));
    ASSERT_TRUE(caster.listening());
    start(settings_for(caster.port()));
    ASSERT_TRUE(caster.wait_reports(1, 5s));
    ASSERT_TRUE(eventually([&] { return seen().delivery_count() >= 1; }, 5s));
    stop_ms();
    const auto restarted = caster_clock::now();
    EXPECT_LT(ms_between(caster.reports().back().at, restarted), 900.0)
        << "the restart did not come within 900 ms of the last report";
    const size_t lines_before = seen().line_count();
    start(settings_for(caster.port()), nullptr);

    ASSERT_TRUE(eventually([&] { return first_report_on(caster.reports(), 1) != nullptr; }, 5s));
    EXPECT_LT(ms_between(restarted, first_report_on(caster.reports(), 1)->at), 500.0);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(caster.connections(), 2u) << "the fresh login was torn down and repeated";
    EXPECT_TRUE(seen().numbered(317, lines_before).empty()) << "a receive was refused";
}

// The caster closes right after its stream, so the socket check of the next pass finds the
// link lost and logs in again. That fresh login reports at the next pass before anything is
// received: no receive is refused in the logged-in state and the login is not repeated.
TEST_F(e2e, a_login_made_by_the_socket_check_reports_before_it_receives) {
    loopback_caster caster(
        caster_with({streaming(pattern(4 * 1024), 1024, session_end::close_after_stream),
                     streaming(pattern(200 * 256), 256, session_end::linger, 50ms)}));
    ASSERT_TRUE(caster.listening());
    start(settings_for(caster.port()));
    ASSERT_TRUE(caster.wait_connections(2, 10s));
    EXPECT_TRUE(eventually([&] { return first_report_on(caster.reports(), 1) != nullptr; }, 5s))
        << "the login made by the socket check never reported";
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(caster.connections(), 2u) << "the fresh login was torn down and repeated";
    for (const auto &line : seen().numbered(317))
        EXPECT_EQ(line.text.find("ret:-1,"), std::string::npos) << line.text;
}

// After a receive failure the socket is closed at once: through the pause the state is
// NTRIP_STATE_INIT, not streaming.
TEST_F(e2e, the_state_is_init_during_the_pause_after_a_receive_failure) {
    loopback_caster caster(caster_with({closing_stream(), streaming(pattern(1024))}));
    ASSERT_TRUE(caster.listening());
    start(settings_for(caster.port()));
    ASSERT_TRUE(eventually([&] { return !seen().numbered(317).empty(); }, 10s));
    const auto failed = seen().numbered(317)[0].at;
    std::this_thread::sleep_until(failed + 300ms);
    EXPECT_EQ(zr_ntrip_get_ConnectState(), NTRIP_STATE_INIT);
    std::this_thread::sleep_until(failed + 700ms);
    EXPECT_EQ(zr_ntrip_get_ConnectState(), NTRIP_STATE_INIT);
    ASSERT_TRUE(
        eventually([] { return zr_ntrip_get_ConnectState() == NTRIP_STATE_STREAMING; }, 5s));
}

}  // namespace
