// Consent withdrawn while the client runs: the client stops, whichever thread withdraws it.
// From the application's thread the withdrawal returns with the worker joined; from a
// callback on the worker (a log line, a correction, an event) the worker ends when the
// callback returns and the next start or stop joins it; from the log callback of the
// starting thread the start stops the client before it returns. In every case the caster
// receives no position report and no login after the withdrawal.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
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
#include "loopback_caster.h"
#include "proc_counts.h"
#include "refusing_port.h"
#include "zr_ntrip.h"

using namespace std::chrono_literals;
using zr_test::caster_clock;
using zr_test::good_settings;
using zr_test::open_descriptors;
using zr_test::threads;
using zr_test::threads_at_rest;
using zr_test::threads_back_to;

namespace {

const char gga[] = "$GPGGA,083552.00,3112.518576,N,12127.901251,E,1,08,1.0,15.2,M,9.8,M,,*6A";
const std::string worker_out = "332 [NTRIP] ntrip_client_controller out, state:5";
const std::string report_due = "595 [NTRIP] get last gga str success: " + std::string(gga);

// Where the withdrawal is made.
enum class from {
    application,      // the test's thread, while the client streams
    report_line,      // the worker's log line just before it sends a report
    correction,       // the first correction delivered
    connected_event,  // the event of the TCP connect, before the login request
    start_line,       // the start's last log line, on the starting thread
};

// The one set of callbacks of the program; what they do is set per row.
struct hooks {
    std::mutex mutex;
    std::vector<std::string> lines;
    from where = from::application;
    std::atomic<int> withdrawals{0};
    std::atomic<bool> armed{false};
    std::atomic<std::thread::id> starter{};
    std::atomic<int64_t> withdrawn_at_ns{0};  // caster_clock, since its epoch
    std::atomic<bool> start_returned{false};
    // The withdrawal came before zr_ntrip_start returned: a start still under way on the
    // other thread may then carry the stop out and join the worker itself.
    std::atomic<bool> withdrawn_in_start{false};
};
hooks &h() {
    static hooks x;
    return x;
}

void withdraw_once() {
    if (!h().armed.load() || h().withdrawals.fetch_add(1) != 0) return;
    h().withdrawn_in_start = !h().start_returned.load();
    zr_ntrip_setUserAgreePrivacy(0);
    h().withdrawn_at_ns = caster_clock::now().time_since_epoch().count();
}

void on_log(const char *line, uint32_t length) {
    const std::string text(line, length);
    {
        std::lock_guard<std::mutex> g(h().mutex);
        h().lines.push_back(text);
    }
    if (h().where == from::report_line && text == report_due) withdraw_once();
    if (h().where == from::start_line && text == "42 [INTERFACE] zr_ntrip_start success" &&
        std::this_thread::get_id() == h().starter.load())
        withdraw_once();
}

void on_rtcm(const char *, uint32_t) {
    if (h().where == from::correction) withdraw_once();
}

void on_event(const zr_ntrip_event *e) {
    if (h().where == from::connected_event && e->kind == ZR_NTRIP_EVENT_STATE_CHANGED &&
        e->state == NTRIP_STATE_CONNECTED)
        withdraw_once();
}

size_t count_of(const std::string &line) {
    std::lock_guard<std::mutex> g(h().mutex);
    size_t n = 0;
    for (const auto &l : h().lines) n += l == line ? 1 : 0;
    return n;
}

class consent_withdrawal : public zr_test::client_fixture {
  protected:
    void TearDown() override {
        zr_ntrip_setUserAgreePrivacy(1);
        zr_ntrip_set_event_callback(nullptr);
        h().armed = false;
        client_fixture::TearDown();
    }
};

TEST_F(consent_withdrawal, stops_the_client_and_nothing_reaches_the_caster_after_it) {
    struct row {
        const char *name;
        from where;
        bool on_worker;          // the withdrawal is made on the worker thread
        bool no_report_at_all;   // it came before the first report could go out
        bool no_request_at_all;  // it came before the login request could go out
    };
    const row rows[] = {
        {"from the application's thread", from::application, false, false, false},
        {"from the log line before a report", from::report_line, true, true, false},
        {"from the correction callback", from::correction, true, false, false},
        {"from the event of the connect", from::connected_event, true, true, true},
        {"from the start's log line on the starting thread", from::start_line, false, false, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        {
            std::lock_guard<std::mutex> g(h().mutex);
            h().lines.clear();
        }
        h().where = r.where;
        h().withdrawals = 0;
        h().withdrawn_at_ns = 0;
        h().start_returned = false;
        h().withdrawn_in_start = false;
        const int base_threads = threads_at_rest();
        const int base_descriptors = open_descriptors();
        {
            zr_test::caster_config config;
            config.key = zr_test::build_key();
            config.sessions = {zr_test::streaming(std::vector<uint8_t>(64 * 200, 0x5a), 64,
                                                  zr_test::session_end::linger, 20ms)};
            zr_test::loopback_caster caster(config);
            ASSERT_TRUE(caster.listening());

            zr_ntrip_setUserAgreePrivacy(1);
            ASSERT_EQ(zr_ntrip_start_log(1, &on_log), 1);
            ASSERT_EQ(zr_ntrip_set_event_callback(&on_event), 1);
            // Stored before the start: the worker reports at its first pass.
            zr::gga_store_fill(zr::client_instance(), gga);
            ntrip_settings s = good_settings();
            s.port = caster.port();
            h().armed = true;
            h().starter = std::this_thread::get_id();
            ASSERT_EQ(zr_ntrip_start(&s, &on_rtcm), 1);
            h().start_returned = true;
            if (r.where == from::application) {
                ASSERT_TRUE(caster.wait_reports(2, 10s)) << "the client never streamed";
                withdraw_once();
            }
            const auto until = std::chrono::steady_clock::now() + 10s;
            while (h().withdrawn_at_ns.load() == 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(2ms);
            ASSERT_NE(h().withdrawn_at_ns.load(), 0) << "the withdrawal was never made";
            const caster_clock::time_point withdrawn{
                caster_clock::duration(h().withdrawn_at_ns.load())};

            // Without consent the stop is refused, with nothing left running.
            EXPECT_EQ(zr_ntrip_stop(), -1);
            EXPECT_EQ(zr_ntrip_ConnectState(), 0) << "the client runs on";
            // The worker ends without a stop.
            const auto out_until = std::chrono::steady_clock::now() + 5s;
            while (count_of(worker_out) == 0 && std::chrono::steady_clock::now() < out_until)
                std::this_thread::sleep_for(2ms);
            EXPECT_EQ(count_of(worker_out), 1u) << "the worker did not end";

            // A running client reports about once a second and logs in again a second after
            // a loss: 2.5 s would show either. A report made just before the withdrawal
            // reaches the caster within a few milliseconds.
            std::this_thread::sleep_for(2500ms);
            for (const auto &rep : caster.reports())
                EXPECT_LT(rep.at, withdrawn + 500ms)
                    << "a report reached the caster "
                    << std::chrono::duration_cast<std::chrono::milliseconds>(rep.at - withdrawn)
                           .count()
                    << " ms after the withdrawal";
            for (const auto &login : caster.logins())
                EXPECT_LT(login.connected_at, withdrawn + 500ms) << "a login after the withdrawal";
            if (r.no_report_at_all) EXPECT_TRUE(caster.reports().empty());
            if (r.no_request_at_all) {
                for (const auto &login : caster.logins())
                    EXPECT_TRUE(login.request.empty()) << "request: " << login.request;
            }
            zr_ntrip_setUserAgreePrivacy(1);
            const unsigned char key[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                           '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
            if (r.on_worker && !h().withdrawn_in_start.load()) {
                // The worker is owed its join: the key stays held until the next stop. (A
                // withdrawal made while the start was still under way may have been carried
                // out by that start, join included.)
                EXPECT_EQ(zr_ntrip_set_cipher_key(key), 0);
            }
            EXPECT_EQ(zr_ntrip_stop(), 0) << "nothing should be left to stop";
            EXPECT_EQ(zr_ntrip_set_cipher_key(key), 1) << "the worker was not joined";
            const auto build = zr_test::build_key();
            ASSERT_EQ(zr_ntrip_set_cipher_key(build.data()), 1);
            EXPECT_EQ(count_of(worker_out), 1u);
            zr_ntrip_stop_log();
            zr_ntrip_set_event_callback(nullptr);
            zr_ntrip_setUserAgreePrivacy(0);
        }
        h().armed = false;
        EXPECT_TRUE(threads_back_to(base_threads)) << "threads " << threads();
        EXPECT_EQ(open_descriptors(), base_descriptors) << "descriptors";
    }
}

// A withdrawal on the worker leaves its join to the next start: that start joins it and
// runs a new client, which streams as any other.
TEST_F(consent_withdrawal, on_the_worker_the_next_start_joins_it_and_runs_anew) {
    {
        std::lock_guard<std::mutex> g(h().mutex);
        h().lines.clear();
    }
    h().where = from::correction;
    h().withdrawals = 0;
    h().withdrawn_at_ns = 0;
    const int base_threads = threads_at_rest();
    {
        zr_test::caster_config config;
        config.key = zr_test::build_key();
        config.sessions = {zr_test::streaming(std::vector<uint8_t>(64 * 200, 0x5a), 64,
                                              zr_test::session_end::linger, 20ms)};
        zr_test::loopback_caster caster(config);
        ASSERT_TRUE(caster.listening());

        zr_ntrip_setUserAgreePrivacy(1);
        ASSERT_EQ(zr_ntrip_start_log(1, &on_log), 1);
        zr::gga_store_fill(zr::client_instance(), gga);
        ntrip_settings s = good_settings();
        s.port = caster.port();
        h().armed = true;
        ASSERT_EQ(zr_ntrip_start(&s, &on_rtcm), 1);
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (count_of(worker_out) == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(2ms);
        ASSERT_EQ(count_of(worker_out), 1u) << "the withdrawal did not end the worker";
        h().armed = false;

        zr_ntrip_setUserAgreePrivacy(1);
        std::atomic<int> deliveries{0};
        static std::atomic<int> *counted = nullptr;
        counted = &deliveries;
        ASSERT_EQ(zr_ntrip_start(&s, [](const char *, uint32_t) { counted->fetch_add(1); }), 1);
        const auto more = std::chrono::steady_clock::now() + 10s;
        while (deliveries.load() == 0 && std::chrono::steady_clock::now() < more)
            std::this_thread::sleep_for(2ms);
        EXPECT_GT(deliveries.load(), 0) << "the new client delivers nothing";
        EXPECT_EQ(zr_ntrip_stop(), 1);
        EXPECT_EQ(count_of(worker_out), 2u);
        zr_ntrip_stop_log();
    }
    EXPECT_TRUE(threads_back_to(base_threads)) << "threads " << threads();
}

}  // namespace

// A start on one thread while another withdraws consent, in every order the two can take:
// once both have returned with consent withdrawn, no client runs (a withdrawal that came
// between the start's consent check and its taking of the phase found nothing to stop).
TEST_F(consent_withdrawal, a_start_racing_a_withdrawal_leaves_no_client_running) {
    const int base_threads = threads_at_rest();
    ntrip_settings s = good_settings();
    s.port = zr_test::refusing_port();  // the worker only tries to connect
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        zr_ntrip_setUserAgreePrivacy(1);
        std::atomic<int> ready{0};
        std::atomic<int32_t> started{0};
        std::thread starter([&] {
            ready.fetch_add(1);
            while (ready.load() < 2) std::this_thread::yield();
            started = zr_ntrip_start(&s, &on_rtcm);
        });
        std::thread withdrawer([&] {
            ready.fetch_add(1);
            while (ready.load() < 2) std::this_thread::yield();
            if (round % 2 == 1) std::this_thread::yield();
            zr_ntrip_setUserAgreePrivacy(0);
        });
        starter.join();
        withdrawer.join();
        const int32_t state = zr_ntrip_ConnectState();
        EXPECT_EQ(state, 0) << "a client runs with consent withdrawn (start answered "
                            << started.load() << ")";
        // Whatever was left is stopped before the next round.
        zr_ntrip_setUserAgreePrivacy(1);
        zr_ntrip_stop();
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_TRUE(threads_back_to(base_threads)) << "threads " << threads();
}
