// The events of a link found lost outside the receive: by the socket check (which logs in
// again at once) and by a report's send. The test's thread stands in for the worker, the only
// thread that raises events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "link/events.h"
#include "link_fixture.h"

using namespace zr_test;

namespace {

struct raised {
    int32_t kind, state, cause, code;
    std::string reason;
};

std::mutex raised_mutex;
std::vector<raised> raised_events;

void on_event(const zr_ntrip_event *e) {
    std::lock_guard<std::mutex> g(raised_mutex);
    raised_events.push_back({e->kind, e->state, e->cause, e->code, e->reason});
}

// This thread raises events into raised_events for the life of the object.
struct worker_events {
    worker_events() {
        std::lock_guard<std::mutex> g(raised_mutex);
        raised_events.clear();
        zr::event_callback().store(&on_event);
        zr::event_worker_thread(true);
    }
    ~worker_events() {
        zr::event_worker_thread(false);
        zr::event_callback().store(nullptr);
    }
    std::vector<raised> events() const {
        std::lock_guard<std::mutex> g(raised_mutex);
        return raised_events;
    }
};

caster_session reset_after_report() {
    caster_session s = streaming({});
    s.stream->reset_at = 0;  // nothing written, then the reset
    return s;
}

enum class step { check, report };

struct lost_case {
    const char *name;
    caster_session first;
    bool report_first;  // the caster's fault follows the first report
    uint8_t tcp_state;  // what the client's socket shows once the fault arrived
    step found_by;
    int32_t cause;
    std::vector<int32_t> codes;  // any of these
    std::string reason;
    bool logs_in_again;  // the check logs in on the caster's next session
};

const lost_case lost_cases[] = {
    {"check_after_close",
     ending(session_end::close_after_answer),
     false,
     8,
     step::check,
     ZR_NTRIP_LOST_CLOSED,
     {ZR_SK_ERR_CLOSED},
     "sk_disconnect, state:8",
     true},
    {"check_after_reset",
     reset_after_report(),
     true,
     7,
     step::check,
     ZR_NTRIP_LOST_RESET,
     {ECONNRESET},
     "sk_disconnect, state:7",
     true},
    {"report_after_reset",
     reset_after_report(),
     true,
     7,
     step::report,
     ZR_NTRIP_LOST_RESET,
     {ECONNRESET, EPIPE},
     "",
     false},
};

class lost_link : public ::testing::TestWithParam<lost_case> {};

TEST_P(lost_link, raises_the_lost_link_with_its_cause_then_the_new_login) {
    const lost_case &c = GetParam();
    caster_config config = caster_for(link_settings{});
    config.sessions = {c.first, caster_session{}};
    caster_link link(link_settings{}, config);
    ASSERT_TRUE(c.report_first ? link.stream() : link.log_in());
    link.client.set_state(NTRIP_STATE_STREAMING);
    ASSERT_TRUE(wait_tcp_state(link.client.c.sk, c.tcp_state)) << "the fault never arrived";

    worker_events watch;
    char why[256] = "";
    if (c.found_by == step::check) {
        EXPECT_EQ(zr_check_sk_status(&link.client.c, why, sizeof why), 1) << why;
    } else {
        EXPECT_EQ(zr_gnss_ntrip_send_nmea(&link.client.c, "$GPGGA,2", why, sizeof why), 0);
    }

    const auto got = watch.events();
    ASSERT_EQ(got.size(), c.logs_in_again ? 5u : 2u);
    EXPECT_EQ(got[0].kind, ZR_NTRIP_EVENT_STATE_CHANGED);
    EXPECT_EQ(got[0].state, NTRIP_STATE_INIT);
    EXPECT_EQ(got[1].kind, ZR_NTRIP_EVENT_LINK_LOST);
    EXPECT_EQ(got[1].state, NTRIP_STATE_INIT);
    EXPECT_EQ(got[1].cause, c.cause);
    EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), got[1].code), c.codes.end())
        << "code " << got[1].code;
    EXPECT_EQ(got[1].reason, c.reason);
    if (!c.logs_in_again) return;
    const int32_t kinds[] = {ZR_NTRIP_EVENT_STATE_CHANGED, ZR_NTRIP_EVENT_STATE_CHANGED,
                             ZR_NTRIP_EVENT_CONNECTED};
    const int32_t states[] = {NTRIP_STATE_CONNECTED, NTRIP_STATE_AUTHENTICATED,
                              NTRIP_STATE_AUTHENTICATED};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(got[2 + i].kind, kinds[i]) << "event " << 2 + i;
        EXPECT_EQ(got[2 + i].state, states[i]) << "event " << 2 + i;
    }
}

INSTANTIATE_TEST_SUITE_P(events, lost_link, ::testing::ValuesIn(lost_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Steps run on a thread that is not the worker raise nothing (an application's own context,
// say), even with a receiver set.
TEST(events, steps_on_another_thread_raise_nothing) {
    caster_link link;
    {
        std::lock_guard<std::mutex> g(raised_mutex);
        raised_events.clear();
    }
    zr::event_callback().store(&on_event);
    const bool logged_in = link.log_in();
    zr::event_callback().store(nullptr);
    ASSERT_TRUE(logged_in);
    std::lock_guard<std::mutex> g(raised_mutex);
    EXPECT_TRUE(raised_events.empty());
}

}  // namespace
