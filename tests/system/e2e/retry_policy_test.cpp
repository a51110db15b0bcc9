// The retry policy from end to end: a caster that refuses every login (401), with the
// policy off (a login every second, for ever) and on (pauses doubling to their maximum, then
// the worker gives up), read from the caster's record of when each login came; a login the
// caster accepts ends a row of refusals; the values the policy refuses.
#include <gtest/gtest.h>

#include "e2e_fixture.h"

using namespace zr_test;

namespace {

struct seen_event {
    int32_t kind, code;
    std::string reason;
    int32_t state;
    // Read inside the callback of a GAVE_UP: zr_ntrip_get_ConnectState and the answer of
    // zr_ntrip_send_nmea (-9 for other kinds).
    int32_t state_read, send_answer;
};

class events_seen {
  public:
    static events_seen &get() {
        static events_seen e;
        return e;
    }
    static void on_event(const zr_ntrip_event *e) {
        int32_t state_read = -9, send_answer = -9;
        if (e->kind == ZR_NTRIP_EVENT_GAVE_UP) {
            state_read = zr_ntrip_get_ConnectState();
            send_answer = zr_ntrip_send_nmea(gga);
        }
        events_seen &s = get();
        std::lock_guard<std::mutex> g(s.mutex_);
        s.events_.push_back({e->kind, e->code, e->reason, e->state, state_read, send_answer});
    }
    std::vector<seen_event> all() const {
        std::lock_guard<std::mutex> g(mutex_);
        return events_;
    }
    std::vector<seen_event> of_kind(int32_t kind) const {
        std::lock_guard<std::mutex> g(mutex_);
        std::vector<seen_event> out;
        for (const seen_event &e : events_)
            if (e.kind == kind) out.push_back(e);
        return out;
    }
    void clear() {
        std::lock_guard<std::mutex> g(mutex_);
        events_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<seen_event> events_;
};

class retry_policy : public e2e {
  protected:
    void SetUp() override {
        e2e::SetUp();
        events_seen::get().clear();
        ASSERT_EQ(zr_ntrip_set_event_callback(&events_seen::on_event), 1);
    }
    void TearDown() override {
        zr_ntrip_stop();
        zr_ntrip_set_event_callback(nullptr);
        zr_ntrip_set_retry_policy(1000, 1000, 0);
        e2e::TearDown();
    }
};

caster_session refusing() {
    caster_session s;
    s.answer = caster_answer::custom;
    s.custom_answer = loopback_caster::unauthorized_text();
    s.end = session_end::close_after_answer;
    return s;
}

// Milliseconds between one login and the next, as the caster took them.
std::vector<double> gaps_of(const loopback_caster &caster) {
    const std::vector<login_record> logins = caster.logins();
    std::vector<double> gaps;
    for (size_t i = 1; i < logins.size(); ++i)
        gaps.push_back(ms_between(logins[i - 1].connected_at, logins[i].connected_at));
    return gaps;
}

std::string shown(const std::vector<double> &gaps) {
    std::string out;
    for (double g : gaps) out += std::to_string(static_cast<int>(g)) + " ";
    return out;
}

// A gap is the pause after the refusal plus the login's own exchange on loopback.
void expect_gaps(const std::vector<double> &gaps, const std::vector<int32_t> &pauses) {
    ASSERT_GE(gaps.size(), pauses.size()) << shown(gaps);
    for (size_t i = 0; i < pauses.size(); ++i) {
        EXPECT_GE(gaps[i], pauses[i] - 20) << "gap " << i << " of " << shown(gaps);
        EXPECT_LE(gaps[i], pauses[i] + 800) << "gap " << i << " of " << shown(gaps);
    }
}

TEST_F(retry_policy, without_a_policy_a_refused_login_is_retried_every_second) {
    loopback_caster caster(caster_with({refusing()}));
    ASSERT_TRUE(caster.listening());
    start(settings_for(caster.port()));
    ASSERT_TRUE(caster.wait_connections(5, 10000ms)) << caster.connections() << " logins";
    expect_gaps(gaps_of(caster), {1000, 1000, 1000, 1000});
    EXPECT_TRUE(events_seen::get().of_kind(ZR_NTRIP_EVENT_GAVE_UP).empty());
    EXPECT_NE(zr_ntrip_get_ConnectState(), 0) << "the client still runs";
}

TEST_F(retry_policy, pauses_double_to_their_maximum_and_the_worker_gives_up) {
    ASSERT_EQ(zr_ntrip_set_retry_policy(1000, 2500, 4), 1);
    loopback_caster caster(caster_with({refusing()}));
    ASSERT_TRUE(caster.listening());
    start(settings_for(caster.port()));
    ASSERT_TRUE(eventually(
        [] { return !events_seen::get().of_kind(ZR_NTRIP_EVENT_GAVE_UP).empty(); }, 15000ms));
    // Refusals 1, 2 and 3 are followed by 1000, 2000 and 2500 ms; the fourth ends it.
    expect_gaps(gaps_of(caster), {1000, 2000, 2500});
    std::vector<int32_t> waits;
    for (const seen_event &e : events_seen::get().of_kind(ZR_NTRIP_EVENT_RETRY_WAIT))
        waits.push_back(e.code);
    EXPECT_EQ(waits, (std::vector<int32_t>{1000, 2000, 2500}));
    const std::vector<seen_event> gave_up = events_seen::get().of_kind(ZR_NTRIP_EVENT_GAVE_UP);
    ASSERT_EQ(gave_up.size(), 1u);
    EXPECT_EQ(gave_up[0].code, 4) << "the refusals in a row";
    EXPECT_EQ(gave_up[0].reason, "HTTP/1.1 401 Unauthorized");

    // The client is stopped: no more logins, the state reads 0, a stop finds nothing to
    // stop, and a new start goes ahead at once.
    EXPECT_TRUE(eventually([] { return zr_ntrip_get_ConnectState() == 0; }, 2000ms));
    std::this_thread::sleep_for(3000ms);
    EXPECT_EQ(caster.connections(), 4u) << "a login after the policy gave up";
    EXPECT_FALSE(seen().numbered(338).empty()) << "the log line of the end";
    EXPECT_EQ(zr_ntrip_stop(), ZR_NTRIP_NOTHING_TO_DO);
    const ntrip_settings again = settings_for(caster.port());
    EXPECT_EQ(zr_ntrip_start(&again, &observed::on_rtcm), ZR_NTRIP_OK);
    EXPECT_TRUE(caster.wait_connections(5, 5000ms)) << "the new start logs in again";
}

TEST_F(retry_policy, an_accepted_login_ends_a_row_of_refusals) {
    ASSERT_EQ(zr_ntrip_set_retry_policy(1000, 8000, 3), 1);
    // Refused twice, accepted (and closed at once), then refused for good.
    caster_session accepted;
    accepted.end = session_end::close_after_answer;
    loopback_caster caster(caster_with({refusing(), refusing(), accepted, refusing()}));
    ASSERT_TRUE(caster.listening());
    start(settings_for(caster.port()));
    ASSERT_TRUE(eventually(
        [] { return !events_seen::get().of_kind(ZR_NTRIP_EVENT_GAVE_UP).empty(); }, 20000ms));
    const std::vector<login_record> logins = caster.logins();
    ASSERT_EQ(logins.size(), 6u) << "two refusals, the acceptance, three refusals";
    EXPECT_TRUE(logins[2].accepted);
    // The row after the acceptance starts again at the first pause: 1000, 2000, then the end.
    const std::vector<double> gaps = gaps_of(caster);
    expect_gaps({gaps[0], gaps[1]}, {1000, 2000});
    expect_gaps({gaps[3], gaps[4]}, {1000, 2000});
    EXPECT_EQ(events_seen::get().of_kind(ZR_NTRIP_EVENT_GAVE_UP)[0].code, 3);
}

TEST_F(retry_policy, values_out_of_range_are_refused_and_change_nothing) {
    const struct {
        int32_t first, longest, give_up, result;
    } rows[] = {
        {1000, 1000, 0, ZR_NTRIP_OK},
        {ZR_NTRIP_RETRY_LONGEST_PAUSE_MS, ZR_NTRIP_RETRY_LONGEST_PAUSE_MS, 1000000, ZR_NTRIP_OK},
        {999, 1000, 0, ZR_NTRIP_ERR_RETRY_POLICY},
        {ZR_NTRIP_RETRY_LONGEST_PAUSE_MS + 1, ZR_NTRIP_RETRY_LONGEST_PAUSE_MS + 1, 0,
         ZR_NTRIP_ERR_RETRY_POLICY},
        {2000, 1999, 0, ZR_NTRIP_ERR_RETRY_POLICY},
        {1000, ZR_NTRIP_RETRY_LONGEST_PAUSE_MS + 1, 0, ZR_NTRIP_ERR_RETRY_POLICY},
        {1000, 1000, -1, ZR_NTRIP_ERR_RETRY_POLICY},
    };
    for (const auto &r : rows)
        EXPECT_EQ(zr_ntrip_set_retry_policy(r.first, r.longest, r.give_up), r.result)
            << r.first << " " << r.longest << " " << r.give_up;
    zr_ntrip_setUserAgreePrivacy(0);
    EXPECT_EQ(zr_ntrip_set_retry_policy(1000, 1000, 0), ZR_NTRIP_ERR_NO_CONSENT);
    zr_ntrip_setUserAgreePrivacy(1);

    // The refused values left the policy set before them: give up after the first refusal.
    ASSERT_EQ(zr_ntrip_set_retry_policy(1000, 1000, 1), 1);
    EXPECT_EQ(zr_ntrip_set_retry_policy(1000, 1000, -1), ZR_NTRIP_ERR_RETRY_POLICY);
    loopback_caster caster(caster_with({refusing()}));
    ASSERT_TRUE(caster.listening());
    // No sentence: one handed in after the first refusal is refused, the client having ended.
    start(settings_for(caster.port()), nullptr);
    ASSERT_TRUE(eventually(
        [] { return !events_seen::get().of_kind(ZR_NTRIP_EVENT_GAVE_UP).empty(); }, 5000ms));
    EXPECT_EQ(caster.connections(), 1u);
}

// The give-up stops the client as a stop does, and the application hears of it: the worker's
// last events are the move of the state to 0 (once) and GAVE_UP, both with state 0; inside
// the GAVE_UP the state reads 0 and a sentence is refused, and so it is after the give-up
// until the next start, which goes ahead and takes sentences again.
TEST_F(retry_policy, the_give_up_moves_the_state_to_0_and_ends_as_a_stop) {
    const int32_t give_up_after[] = {1, 3};
    loopback_caster caster(caster_with({refusing()}));
    ASSERT_TRUE(caster.listening());
    size_t logins = 0;
    for (const int32_t n : give_up_after) {
        SCOPED_TRACE("give up after " + std::to_string(n));
        events_seen::get().clear();
        ASSERT_EQ(zr_ntrip_set_retry_policy(1000, 1000, n), 1);
        start(settings_for(caster.port()), nullptr);
        ASSERT_TRUE(eventually(
            [] { return !events_seen::get().of_kind(ZR_NTRIP_EVENT_GAVE_UP).empty(); }, 15000ms));
        logins += static_cast<size_t>(n);
        ASSERT_TRUE(caster.wait_connections(logins, 5000ms));
        // Nothing follows the give-up.
        std::this_thread::sleep_for(1500ms);
        const std::vector<seen_event> events = events_seen::get().all();
        ASSERT_GE(events.size(), 2u);
        const seen_event &moved = events[events.size() - 2];
        const seen_event &gave_up = events.back();
        EXPECT_EQ(moved.kind, ZR_NTRIP_EVENT_STATE_CHANGED) << "the move before the give-up";
        EXPECT_EQ(moved.state, NTRIP_STATE_IDLE);
        EXPECT_EQ(gave_up.kind, ZR_NTRIP_EVENT_GAVE_UP) << "the last event";
        EXPECT_EQ(gave_up.state, NTRIP_STATE_IDLE);
        EXPECT_EQ(gave_up.code, n);
        EXPECT_EQ(gave_up.state_read, 0) << "the state inside the GAVE_UP";
        EXPECT_EQ(gave_up.send_answer, ZR_NTRIP_NOTHING_TO_DO) << "a sentence inside the GAVE_UP";
        size_t to_idle = 0;
        for (const seen_event &e : events)
            if (e.kind == ZR_NTRIP_EVENT_STATE_CHANGED && e.state == NTRIP_STATE_IDLE) ++to_idle;
        EXPECT_EQ(to_idle, 1u) << "moves to 0";
        EXPECT_EQ(caster.connections(), logins) << "a login after the give-up";

        // Until the next start: state 0, sentences refused, nothing to stop.
        EXPECT_EQ(zr_ntrip_get_ConnectState(), 0);
        EXPECT_EQ(zr_ntrip_send_nmea(gga), ZR_NTRIP_NOTHING_TO_DO) << "before the join";
        EXPECT_EQ(zr_ntrip_stop(), ZR_NTRIP_NOTHING_TO_DO);
        EXPECT_EQ(zr_ntrip_send_nmea(gga), ZR_NTRIP_NOTHING_TO_DO) << "after the join";
    }
    // A new start goes ahead, logs in and takes a sentence.
    ASSERT_EQ(zr_ntrip_set_retry_policy(1000, 1000, 0), 1);
    start(settings_for(caster.port()), nullptr);
    EXPECT_EQ(zr_ntrip_send_nmea(gga), ZR_NTRIP_OK);
    EXPECT_TRUE(caster.wait_connections(logins + 1, 5000ms)) << "the new start logs in";
    EXPECT_EQ(zr_ntrip_stop(), ZR_NTRIP_OK);
}

}  // namespace
