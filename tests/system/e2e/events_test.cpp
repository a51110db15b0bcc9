// The events of the worker from end to end: each fault of the loopback caster, and the
// healthy stream, raise their events in order, with the state after each, the cause of a
// lost link, the socket layer's code and the caster's status line.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "e2e_fixture.h"
#include "escaped_text.h"
#include "link/gga_store.h"
#include "zr_gnss_ntrip.h"
#include "zr_socket.h"

using namespace zr_test;

namespace {

struct seen_event {
    int32_t kind, state, cause, code;
    std::string reason;
};

// What one event must be; an empty code or reason takes any value.
struct expected_event {
    int32_t kind, state, cause = 0;
    std::optional<int32_t> code = 0;
    std::optional<std::string> reason = std::string();
};

expected_event changed(int32_t state) { return {ZR_NTRIP_EVENT_STATE_CHANGED, state}; }
expected_event connected() { return {ZR_NTRIP_EVENT_CONNECTED, NTRIP_STATE_AUTHENTICATED}; }
expected_event first_correction() {
    return {ZR_NTRIP_EVENT_FIRST_CORRECTION, NTRIP_STATE_STREAMING};
}
expected_event refused(std::string line, int32_t code = 0) {
    return {ZR_NTRIP_EVENT_LOGIN_REFUSED, NTRIP_STATE_CONNECTED, 0, code, std::move(line)};
}
expected_event retry_wait(int32_t state) { return {ZR_NTRIP_EVENT_RETRY_WAIT, state, 0, 1000}; }
// The rest of the login spacing: its length depends on when the attempt comes.
expected_event spacing_wait(int32_t state) {
    return {ZR_NTRIP_EVENT_RETRY_WAIT, state, 0, std::nullopt};
}
expected_event lost(int32_t cause, std::optional<int32_t> code) {
    return {ZR_NTRIP_EVENT_LINK_LOST, NTRIP_STATE_INIT, cause, code};
}
expected_event report_failed_empty() {
    return {ZR_NTRIP_EVENT_REPORT_FAILED, NTRIP_STATE_AUTHENTICATED, 0, ZR_GGA_ERR_EMPTY};
}

std::string describe(int32_t kind, int32_t state, int32_t cause, const std::string &code,
                     const std::string &reason) {
    return "kind " + std::to_string(kind) + " state " + std::to_string(state) + " cause " +
           std::to_string(cause) + " code " + code + " reason \"" + reason + "\"";
}

// Every event the callback receives, in order. The callback hands in the position sentence
// at the login's acceptance when asked to: it may call zr_ntrip_send_nmea.
class event_log {
  public:
    static event_log &get() {
        static event_log log;
        return log;
    }
    static void on_event(const zr_ntrip_event *e) {
        event_log &log = get();
        if (e->kind == ZR_NTRIP_EVENT_CONNECTED && log.hand_in_.load())
            log.hand_in_result_.store(zr_ntrip_send_nmea(gga));
        if (e->kind == ZR_NTRIP_EVENT_FIRST_CORRECTION && log.first_correction_pause_.count() > 0)
            std::this_thread::sleep_for(std::exchange(log.first_correction_pause_, 0ms));
        std::lock_guard<std::mutex> g(log.mutex_);
        log.events_.push_back({e->kind, e->state, e->cause, e->code, e->reason});
    }
    std::vector<seen_event> events() const {
        std::lock_guard<std::mutex> g(mutex_);
        return events_;
    }
    void clear() {
        std::lock_guard<std::mutex> g(mutex_);
        events_.clear();
        hand_in_result_.store(0);
    }
    void hand_in_at_acceptance(bool on) { hand_in_.store(on); }
    // The worker is held this long in the first FIRST_CORRECTION event (set before the start).
    void pause_at_first_correction(std::chrono::milliseconds pause) {
        first_correction_pause_ = pause;
    }
    int32_t hand_in_result() const { return hand_in_result_.load(); }

  private:
    mutable std::mutex mutex_;
    std::vector<seen_event> events_;
    std::atomic<bool> hand_in_{false};
    std::atomic<int32_t> hand_in_result_{0};
    std::chrono::milliseconds first_correction_pause_{0};  // the worker's, once started
};

caster_session closing_at(size_t wire_bytes, bool reset) {
    caster_session s = streaming(pattern(8 * 1024), 1024);
    if (reset) {
        s.stream->reset_at = wire_bytes;
    } else {
        s.stream->close_at = wire_bytes;
    }
    s.close_delay = 300ms;  // the end finds the client waiting in its receive
    return s;
}

// Frames for ten seconds, well beyond the quiet time a row waits for: no silence ends it.
caster_session long_stream() {
    return streaming(pattern(200 * 256), 256, session_end::linger, 50ms);
}

caster_session answering(zr_test::caster_answer answer) {
    caster_session s;
    s.answer = answer;
    return s;
}

enum class position { at_start, from_the_callback, never };

// A log callback that leaves errno changed, as any application's may: the cause of a lost
// link must not be read from what the log line left behind.
void log_setting_errno(const char *line, uint32_t length) {
    observed::on_log(line, length);
    errno = EAGAIN;
}

struct event_case {
    const char *name;
    std::vector<caster_session> sessions;  // empty: no caster listens
    const char *caster_mountpoint;
    const char *caster_password;
    position sentence;
    std::vector<expected_event> expected;
    bool more_follow;  // the worker goes on raising (a loop of retries, a new stream)
    bool log_sets_errno = false;
    // The worker is held in the first correction's event meanwhile: a caster that closes
    // then has its close found by the socket check before the next receive.
    std::chrono::milliseconds first_correction_pause{0};
    const char *host = nullptr;  // another host than 127.0.0.1
};

// The events of one login that streams.
std::vector<expected_event> streaming_login() {
    return {changed(NTRIP_STATE_CONNECTED), changed(NTRIP_STATE_AUTHENTICATED), connected(),
            changed(NTRIP_STATE_STREAMING), first_correction()};
}

std::vector<expected_event> joined(std::vector<std::vector<expected_event>> parts) {
    std::vector<expected_event> all;
    for (auto &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::vector<expected_event> lost_then_again(expected_event why) {
    return joined({streaming_login(),
                   {changed(NTRIP_STATE_INIT), why, retry_wait(NTRIP_STATE_INIT)},
                   streaming_login()});
}

// A refused login: its socket closed, the client is back to logging in while it waits.
std::vector<expected_event> refused_then_again(expected_event why) {
    return {changed(NTRIP_STATE_CONNECTED), why, changed(NTRIP_STATE_INIT),
            retry_wait(NTRIP_STATE_INIT)};
}

const char *const refused_401 = "HTTP/1.1 401 Unauthorized";
const char *const refused_404 = "HTTP/1.1 404 Not Found";
const char *const no_caster_reason = "connect socket server fail sk_ret=61";

const event_case event_cases[] = {
    {"healthy_stream",
     {long_stream()},
     mountpoint,
     password,
     position::at_start,
     streaming_login(),
     false},
    {"sentence_handed_in_by_the_callback",
     {long_stream()},
     mountpoint,
     password,
     position::from_the_callback,
     streaming_login(),
     false},
    {"no_sentence",
     {streaming(pattern(8 * 1024))},
     mountpoint,
     password,
     position::never,
     {changed(NTRIP_STATE_CONNECTED), changed(NTRIP_STATE_AUTHENTICATED), connected(),
      report_failed_empty(), report_failed_empty()},
     true},
    {"silence",
     {streaming(pattern(8 * 1024))},
     mountpoint,
     password,
     position::at_start,
     lost_then_again(lost(ZR_NTRIP_LOST_SILENCE, ZR_SK_ERR_TIMEOUT)),
     true},
    {"close",
     {closing_at(3 * (4 + 1024) + 100, false), long_stream()},
     mountpoint,
     password,
     position::at_start,
     lost_then_again(lost(ZR_NTRIP_LOST_CLOSED, ZR_SK_ERR_CLOSED)),
     false},
    // The caster closes right after its two frames, while the worker is held in the first
    // correction's event: the socket check finds the close, and the new login waits out the
    // rest of the second since the last one, raising that wait first.
    {"close_found_by_the_check",
     {streaming(pattern(2 * 1024), 1024, session_end::close_after_stream), long_stream()},
     mountpoint,
     password,
     position::at_start,
     joined({streaming_login(),
             {changed(NTRIP_STATE_INIT),
              {ZR_NTRIP_EVENT_LINK_LOST, NTRIP_STATE_INIT, ZR_NTRIP_LOST_CLOSED, ZR_SK_ERR_CLOSED,
               std::string("sk_disconnect, state:8")},
              spacing_wait(NTRIP_STATE_INIT)},
             streaming_login()}),
     false,
     false,
     200ms},
    {"reset",
     {closing_at(3 * (4 + 1024) + 100, true), long_stream()},
     mountpoint,
     password,
     position::at_start,
     lost_then_again(lost(ZR_NTRIP_LOST_RESET, std::nullopt)),
     false},
    {"reset_with_a_log_callback_that_sets_errno",
     {closing_at(3 * (4 + 1024) + 100, true), long_stream()},
     mountpoint,
     password,
     position::at_start,
     lost_then_again(lost(ZR_NTRIP_LOST_RESET, std::nullopt)),
     false,
     true},
    {"wrong_credentials",
     {caster_session{}},
     mountpoint,
     "another-password",
     position::at_start,
     joined({refused_then_again(refused(refused_401)), refused_then_again(refused(refused_401))}),
     true},
    {"unknown_mountpoint",
     {caster_session{}},
     "OTHER_MOUNT",
     password,
     position::at_start,
     refused_then_again(refused(refused_404)),
     true},
    {"caster_closes_at_the_login",
     {answering(zr_test::caster_answer::close_at_once)},
     mountpoint,
     password,
     position::at_start,
     refused_then_again(refused("", ZR_SK_ERR_CLOSED)),
     true},
    // A name the resolver refuses at once (an empty label), with no lookup on the network.
    {"host_not_found",
     {},
     mountpoint,
     password,
     position::at_start,
     {{ZR_NTRIP_EVENT_CONNECT_FAILED, NTRIP_STATE_INIT, 0, 0, std::string("get host err.")},
      retry_wait(NTRIP_STATE_INIT),
      {ZR_NTRIP_EVENT_CONNECT_FAILED, NTRIP_STATE_INIT, 0, 0, std::string("get host err.")}},
     true,
     false,
     0ms,
     "zr-no-such-host..invalid"},
    {"no_caster",
     {},
     mountpoint,
     password,
     position::at_start,
     {{ZR_NTRIP_EVENT_CONNECT_FAILED, NTRIP_STATE_INIT, 0, ZR_SK_BSD_ECONNREFUSED,
       no_caster_reason},
      retry_wait(NTRIP_STATE_INIT),
      {ZR_NTRIP_EVENT_CONNECT_FAILED, NTRIP_STATE_INIT, 0, ZR_SK_BSD_ECONNREFUSED,
       no_caster_reason}},
     true},
};

// The fixture hands the sentence in just after the start: on a loaded machine the worker's
// first report may come before it, fail for want of a sentence and be made again a second
// later. That one failure, right after the first acceptance, says nothing of the case.
std::vector<seen_event> without_report_before_the_sentence(std::vector<seen_event> got) {
    for (size_t i = 0; i + 1 < got.size(); ++i) {
        if (got[i].kind != ZR_NTRIP_EVENT_CONNECTED) continue;
        const seen_event &next = got[i + 1];
        if (next.kind == ZR_NTRIP_EVENT_REPORT_FAILED && next.code == ZR_GGA_ERR_EMPTY)
            got.erase(got.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        break;
    }
    return got;
}

class events : public e2e, public ::testing::WithParamInterface<event_case> {
  protected:
    void SetUp() override {
        e2e::SetUp();
        event_log::get().clear();
        // No client runs here: the store of an earlier case is emptied without its lock.
        zr::gga_store_clear(zr::library_client());
        ASSERT_EQ(zr_ntrip_set_event_callback(&event_log::on_event), ZR_NTRIP_OK);
    }
    void TearDown() override {
        e2e::TearDown();
        zr_ntrip_setUserAgreePrivacy(1);
        zr_ntrip_set_event_callback(nullptr);
        zr_ntrip_setUserAgreePrivacy(0);
    }
};

TEST_P(events, each_fault_raises_its_events_in_order) {
    const event_case &c = GetParam();
    caster_config config =
        caster_with(c.sessions.empty() ? std::vector<caster_session>{{}} : c.sessions);
    config.mountpoint = c.caster_mountpoint;
    config.password = c.caster_password;
    loopback_caster caster(config);
    ASSERT_TRUE(caster.listening());
    const int32_t port = c.sessions.empty() ? absent_port() : caster.port();

    if (c.log_sets_errno) { ASSERT_EQ(zr_ntrip_start_log(0, &log_setting_errno), 1); }
    event_log::get().hand_in_at_acceptance(c.sentence == position::from_the_callback);
    event_log::get().pause_at_first_correction(c.first_correction_pause);
    ntrip_settings settings = settings_for(port);
    if (c.host != nullptr) std::strcpy(settings.url, c.host);
    start(settings, c.sentence == position::at_start ? gga : nullptr);
    const size_t want = c.expected.size();
    ASSERT_TRUE(eventually([&] { return event_log::get().events().size() >= want; }, 20s))
        << event_log::get().events().size() << " events";
    if (!c.more_follow) std::this_thread::sleep_for(1500ms);  // nothing else may come
    stop_ms();

    const auto got = c.sentence == position::at_start
                         ? without_report_before_the_sentence(event_log::get().events())
                         : event_log::get().events();
    if (!c.more_follow) EXPECT_EQ(got.size(), want) << "events beyond the expected ones";
    for (size_t i = 0; i < want && i < got.size(); ++i) {
        const expected_event &e = c.expected[i];
        const seen_event &g = got[i];
        const std::string code = e.code ? std::to_string(*e.code) : std::string("any");
        const std::string reason = e.reason ? *e.reason : std::string("any");
        const bool same = g.kind == e.kind && g.state == e.state && g.cause == e.cause &&
                          (!e.code || g.code == *e.code) && (!e.reason || g.reason == *e.reason);
        EXPECT_TRUE(same) << "event " << i << ": "
                          << describe(g.kind, g.state, g.cause, std::to_string(g.code), g.reason)
                          << ", expected " << describe(e.kind, e.state, e.cause, code, reason);
    }
    if (c.sentence == position::from_the_callback)
        EXPECT_EQ(event_log::get().hand_in_result(), ZR_NTRIP_OK);
}

// The events and states of a client whose caster goes away, with the caster's port held
// for it to come back on.
class outage : public e2e {
  protected:
    void SetUp() override {
        e2e::SetUp();
        event_log::get().clear();
        zr::gga_store_clear(zr::library_client());
        ASSERT_EQ(zr_ntrip_set_event_callback(&event_log::on_event), ZR_NTRIP_OK);
    }
    void TearDown() override {
        e2e::TearDown();
        zr_ntrip_setUserAgreePrivacy(1);
        zr_ntrip_set_event_callback(nullptr);
        zr_ntrip_setUserAgreePrivacy(0);
    }
    static size_t count_of(int32_t kind) {
        size_t n = 0;
        for (const auto &e : event_log::get().events()) n += e.kind == kind ? 1 : 0;
        return n;
    }
};

// The caster goes down while the client streams and comes back 2.5 s later on its port:
// the link is lost, every reconnection fails until then, and before every new attempt (a
// connect that fails or reaches the caster) the worker raises exactly one RETRY_WAIT for the
// wait it makes, whichever step failed before it.
TEST_F(outage, every_attempt_after_the_first_follows_its_wait_event) {
    auto down = std::make_unique<loopback_caster>(caster_with({long_stream()}));
    ASSERT_TRUE(down->listening());
    caster_config back_config = caster_with({long_stream()});
    back_config.port = down->port();
    start(settings_for(down->port()));
    ASSERT_TRUE(eventually([] { return count_of(ZR_NTRIP_EVENT_FIRST_CORRECTION) == 1; }, 10s));
    down.reset();
    ASSERT_TRUE(eventually([] { return count_of(ZR_NTRIP_EVENT_CONNECT_FAILED) >= 2; }, 10s));
    std::this_thread::sleep_for(1s);
    loopback_caster back(back_config);
    ASSERT_TRUE(back.listening()) << "the port was taken meanwhile";
    ASSERT_TRUE(eventually([] { return count_of(ZR_NTRIP_EVENT_FIRST_CORRECTION) == 2; }, 10s));
    stop_ms();

    const auto got = without_report_before_the_sentence(event_log::get().events());
    size_t attempts = 0;
    size_t waits = 0;
    bool lost = false;
    for (size_t i = 0; i < got.size(); ++i) {
        const seen_event &e = got[i];
        const std::string what =
            "event " + std::to_string(i) + ": " +
            describe(e.kind, e.state, e.cause, std::to_string(e.code), e.reason);
        if (e.kind == ZR_NTRIP_EVENT_LINK_LOST) lost = true;
        if (e.kind == ZR_NTRIP_EVENT_RETRY_WAIT) {
            ++waits;
            EXPECT_GT(e.code, 0) << what;
            EXPECT_LE(e.code, 1000) << what;
        }
        const bool attempt =
            e.kind == ZR_NTRIP_EVENT_CONNECT_FAILED ||
            (e.kind == ZR_NTRIP_EVENT_STATE_CHANGED && e.state == NTRIP_STATE_CONNECTED);
        if (!attempt) continue;
        if (attempts++ > 0) EXPECT_EQ(waits, 1u) << what << ": waits raised before it";
        waits = 0;
        if (e.kind == ZR_NTRIP_EVENT_CONNECT_FAILED)
            EXPECT_EQ(e.state, NTRIP_STATE_INIT) << what << ": nothing listens";
    }
    EXPECT_TRUE(lost) << "no LINK_LOST";
    EXPECT_GE(attempts, 4u) << "the login, two failed connects and the login when it came back";
}

// A caster that refuses the login and then goes away: once the refused login's socket is
// closed the state is 1, and it never reads 2 while nothing listens.
TEST_F(outage, state_never_reads_connected_while_nothing_listens) {
    caster_config refusing = caster_with({caster_session{}});
    refusing.password = "another-password";
    auto caster = std::make_unique<loopback_caster>(refusing);
    ASSERT_TRUE(caster->listening());
    start(settings_for(caster->port()));
    ASSERT_TRUE(eventually([] { return count_of(ZR_NTRIP_EVENT_LOGIN_REFUSED) >= 1; }, 10s));
    caster.reset();
    // The refusal's pause has begun; the next attempt comes about a second after it.
    const size_t refusals = count_of(ZR_NTRIP_EVENT_LOGIN_REFUSED);
    int32_t highest = 0;
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < until) {
        const int32_t state = zr_ntrip_get_ConnectState();
        if (state > highest) highest = state;
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(count_of(ZR_NTRIP_EVENT_LOGIN_REFUSED), refusals) << "a login reached a caster";
    EXPECT_EQ(highest, NTRIP_STATE_INIT) << "the state while nothing listens";
    EXPECT_GE(count_of(ZR_NTRIP_EVENT_CONNECT_FAILED), 2u);
    for (const auto &e : event_log::get().events()) {
        if (e.kind == ZR_NTRIP_EVENT_CONNECT_FAILED) EXPECT_EQ(e.state, NTRIP_STATE_INIT);
    }
    stop_ms();
}

using caster_text = outage;

// What a refusing caster writes reaches the log lines and the LOGIN_REFUSED reason with its
// control bytes as escapes: no line the application receives holds a line end or a terminal
// control of the caster's, and the line's number, tag and own text stay as they are.
TEST_F(caster_text, control_bytes_reach_log_lines_and_reasons_escaped) {
    struct row {
        const char *name;
        std::string answer;
        std::string status_line;  // the answer's first line, as the caster wrote it
    };
    const row rows[] = {
        {"header lines with CR LF, TAB, ESC and a NUL",
         std::string("HTTP/1.1 401 Unauthorized\r\nX-Note:\tinjected\x1b[31m\0tail\r\n\r\n", 57),
         "HTTP/1.1 401 Unauthorized"},
        {"a status line with TAB, ESC and DEL", "HTTP/1.1 401\tUnauth\x1b[2Jorized\x7f\r\n\r\n",
         "HTTP/1.1 401\tUnauth\x1b[2Jorized\x7f"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        seen().reset();
        event_log::get().clear();
        caster_session refusing;
        refusing.answer = caster_answer::custom;
        refusing.custom_answer = r.answer;
        loopback_caster caster(caster_with({refusing}));
        ASSERT_TRUE(caster.listening());
        // No sentence: the application's own text (its CR LF) stays out of the lines.
        start(settings_for(caster.port()), nullptr);
        const std::string expected_line =
            "286 [NTRIP] zr_gnss_ntrip_ready fail, zr_gnss_ntrip_authenticate filed, recv " +
            escaped(r.answer);
        // The refusal's event and its log line both come before the stop (on a slow machine
        // the line may follow the event by a while).
        ASSERT_TRUE(eventually([] { return count_of(ZR_NTRIP_EVENT_LOGIN_REFUSED) >= 1; }, 10s));
        EXPECT_TRUE(eventually(
            [&] {
                for (const auto &l : seen().lines())
                    if (l.text == expected_line) return true;
                return false;
            },
            10s));
        stop_ms();

        size_t found = 0;
        for (const auto &l : seen().lines()) {
            for (unsigned char c : l.text)
                EXPECT_FALSE(c < 0x20 || c == 0x7F)
                    << "a control byte in \"" << escaped(l.text) << "\"";
            found += l.text == expected_line ? 1 : 0;
        }
        EXPECT_GE(found, 1u) << "no line \"" << expected_line << "\"";
        for (const auto &e : event_log::get().events()) {
            if (e.kind == ZR_NTRIP_EVENT_LOGIN_REFUSED) EXPECT_EQ(e.reason, escaped(r.status_line));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(e2e, events, ::testing::ValuesIn(event_cases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
