// The application interface: the consent gate, the start refusals, version texts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "client/client.h"
#include "client_fixture.h"
#include "client_settings.h"
#include "log_capture.h"
#include "zr_ntrip.h"

using zr_test::good_settings;
using zr_test::ignore_rtcm;
using zr_test::log_capture;

using consent = zr_test::client_fixture;
using start = zr_test::client_fixture;
using version = zr_test::client_fixture;
using start_log = zr_test::client_fixture;

namespace {

// A real callback for the log call in the table below: without one, zr_ntrip_start_log has an
// answer of its own, 0, even with consent given.
void some_log(const char *, uint32_t) {}

struct gated_call {
    const char *name;
    std::function<int32_t()> call;
};

// The settings are static because the lambdas take their address and run after this function has
// returned. Settings and callback are both good ones, so a -1 from zr_ntrip_start can come only
// from the consent gate; a missing callback is answered with -1 too.
std::vector<gated_call> gated_calls() {
    static ntrip_settings s = good_settings();
    return {
        {"zr_ntrip_start", [] { return zr_ntrip_start(&s, &ignore_rtcm); }},
        {"zr_ntrip_stop", [] { return zr_ntrip_stop(); }},
        {"zr_ntrip_send_nmea", [] { return zr_ntrip_send_nmea("$GPGGA,1*00"); }},
        {"zr_ntrip_get_ConnectState", [] { return zr_ntrip_get_ConnectState(); }},
        {"zr_ntrip_start_log", [] { return zr_ntrip_start_log(0, &some_log); }},
        {"zr_ntrip_stop_log", [] { return zr_ntrip_stop_log(); }},
    };
}

}  // namespace

TEST_F(consent, every_gated_call_answers_minus_one_and_logs_nothing) {
    log_capture cap(0);
    cap.clear();
    for (int32_t withdrawn : {0, 1}) {
        if (withdrawn) {
            zr_ntrip_setUserAgreePrivacy(1);
            zr_ntrip_setUserAgreePrivacy(0);
        }
        for (const auto &g : gated_calls())
            EXPECT_EQ(g.call(), -1) << g.name << (withdrawn ? " after withdrawal" : "");
    }
    EXPECT_TRUE(cap.lines().empty()) << "first line: " << cap.lines().front();
    EXPECT_FALSE(zr::client_phase().load());
    EXPECT_EQ(zr_ntrip_ConnectState(), 0) << "a refused start must not start the client";
}

// The withdrawal stops the client (consent_withdrawal_test.cpp follows it to the caster):
// the stop then answers -1 without consent and 0 with it again, with nothing left to stop.
TEST_F(consent, withdrawn_while_running_stops_the_client) {
    zr_ntrip_setUserAgreePrivacy(1);
    ntrip_settings s = good_settings();
    ASSERT_EQ(zr_ntrip_start(&s, &ignore_rtcm), 1);
    zr_ntrip_setUserAgreePrivacy(0);
    EXPECT_EQ(zr_ntrip_stop(), -1);
    EXPECT_EQ(zr_ntrip_ConnectState(), 0) << "the client runs on without consent";
    EXPECT_FALSE(zr::client_phase().load());
    zr_ntrip_setUserAgreePrivacy(7);
    EXPECT_EQ(zr_ntrip_stop(), 0);
    EXPECT_EQ(zr_ntrip_get_ConnectState(), 0);
    EXPECT_EQ(zr_ntrip_start(&s, &ignore_rtcm), 1) << "the client does not start again";
    EXPECT_EQ(zr_ntrip_stop(), 1);
}

TEST_F(start, refusals_in_their_order) {
    zr_ntrip_setUserAgreePrivacy(1);
    struct row {
        const char *what;
        std::function<void(ntrip_settings &)> spoil;
        bool null_callback;
        bool null_settings;
        int32_t result;
        const char *line;
    };
    const row rows[] = {
        {"no callback", nullptr, true, false, -1,
         "26 [INTERFACE] zr_ntrip_start fail, rtcm_callback is NULL"},
        // The callback is tested before the settings.
        {"no callback, no settings", nullptr, true, true, -1,
         "26 [INTERFACE] zr_ntrip_start fail, rtcm_callback is NULL"},
        {"no settings", nullptr, false, true, -2,
         "30 [INTERFACE] zr_ntrip_start fail, ntrip_settings is NULL"},
        {"url", [](ntrip_settings &s) { s.url[0] = 0; }, false, false, -3, nullptr},
        {"mountpoint", [](ntrip_settings &s) { s.mountpoint[0] = 0; }, false, false, -3, nullptr},
        {"user", [](ntrip_settings &s) { s.user[0] = 0; }, false, false, -3, nullptr},
        {"passwd", [](ntrip_settings &s) { s.passwd[0] = 0; }, false, false, -3, nullptr},
        {"device_id", [](ntrip_settings &s) { s.device_id[0] = 0; }, false, false, -3, nullptr},
        {"device_type", [](ntrip_settings &s) { s.device_type[0] = 0; }, false, false, -3, nullptr},
        {"port 0", [](ntrip_settings &s) { s.port = 0; }, false, false, -3, nullptr},
    };
    log_capture cap(0);
    for (const auto &r : rows) {
        ntrip_settings s = good_settings();
        if (r.spoil) r.spoil(s);
        cap.clear();
        int32_t got = zr_ntrip_start(r.null_settings ? nullptr : &s,
                                     r.null_callback ? nullptr : &ignore_rtcm);
        EXPECT_EQ(got, r.result) << r.what;
        std::string line = r.line != nullptr
                               ? r.line
                               : "37 [INTERFACE] zr_ntrip_start fail, ntrip_settings is Wrong";
        EXPECT_EQ(cap.lines(), std::vector<std::string>{line}) << r.what;
        EXPECT_FALSE(zr::client_phase().load()) << r.what;
        EXPECT_EQ(zr_ntrip_ConnectState(), 0) << r.what;
    }
    // A refused start leaves the way open for a correct one.
    ntrip_settings s = good_settings();
    EXPECT_EQ(zr_ntrip_start(&s, &ignore_rtcm), 1);
    EXPECT_EQ(zr_ntrip_stop(), 1);
}

// Of the ports, only 0 is refused by the start: -5 and 70000 are accepted and stored unchanged. An
// interval below 1 is stored as 1, so 0 and -3 both become 1 while 5 stays 5.
TEST_F(start, accepted_odd_values_and_their_copies) {
    zr_ntrip_setUserAgreePrivacy(1);
    struct row {
        int32_t port;
        int32_t interval;
        int32_t stored_interval;
    };
    const row rows[] = {{-5, 0, 1}, {70000, -3, 1}, {2101, 5, 5}};
    for (const auto &r : rows) {
        ntrip_settings s = good_settings();
        s.port = r.port;
        s.broadcast_interval = r.interval;
        ASSERT_EQ(zr_ntrip_start(&s, &ignore_rtcm), 1) << "port " << r.port;
        // The copies are read before the stop, which clears them.
        const ntrip_client *c = zr::client_instance();
        EXPECT_EQ(c->port, r.port);
        EXPECT_EQ(c->broadcast_interval, r.stored_interval) << "interval " << r.interval;
        EXPECT_EQ(zr_ntrip_stop(), 1);
    }
}

TEST_F(start, full_text_fields_are_cut_to_their_size_less_one) {
    zr_ntrip_setUserAgreePrivacy(1);
    ntrip_settings s = good_settings();
    std::memset(s.user, 'u', sizeof s.user);  // 32 bytes, no zero byte
    std::memset(s.url, 'h', sizeof s.url);    // 128 bytes, no zero byte
    ASSERT_EQ(zr_ntrip_start(&s, &ignore_rtcm), 1);
    // This pointer is used again after the stop, so the test relies on the client instance
    // outliving it.
    const ntrip_client *c = zr::client_instance();
    // Building a string from the array needs a zero byte inside it: 32 bytes of 'u' in, 31 kept
    // and the last one zero.
    EXPECT_EQ(std::string(c->user), std::string(31, 'u'));
    EXPECT_EQ(std::string(c->url), std::string(127, 'h'));
    EXPECT_EQ(std::string(c->passwd), "secret");
    EXPECT_EQ(zr_ntrip_stop(), 1);
    EXPECT_EQ(c->user[0], 0) << "the stop clears the copied settings";
}

TEST_F(version, texts_with_and_without_consent) {
    char buf[64];
    std::memset(buf, 'X', sizeof buf);
    zr_ntrip_get_version(buf);
    EXPECT_STREQ(buf, "Need setUserAgreePrivacy! ");
    EXPECT_EQ(buf[27], 'X') << "wrote past the text";

    std::memset(buf, 'X', sizeof buf);
    zr_get_sdk_version(buf);  // not gated
    EXPECT_STREQ(buf, ZR_NTRIP_VERSION_TEXT);

    zr_ntrip_setUserAgreePrivacy(1);
    std::memset(buf, 'X', sizeof buf);
    zr_ntrip_get_version(buf);
    EXPECT_STREQ(buf, ZR_TEST_VERSION_TEXT);  // as the build read it from the header
    EXPECT_EQ(std::strlen(buf) + 1, static_cast<size_t>(ZR_NTRIP_VERSION_SIZE));
    EXPECT_EQ(buf[30], 'X');

    zr_ntrip_get_version(nullptr);  // writes nothing, must not crash
    zr_get_sdk_version(nullptr);
    zr_ntrip_setUserAgreePrivacy(0);
    zr_ntrip_get_version(nullptr);
}

TEST_F(start_log, gated_forwarding_to_the_log) {
    zr_ntrip_setUserAgreePrivacy(1);
    // With consent given, a null callback answers 0, which keeps it apart from the -1 of the gate.
    EXPECT_EQ(zr_ntrip_start_log(1, nullptr), 0);
    EXPECT_EQ(zr_ntrip_start_log(1, &log_capture::receive), 1);
    EXPECT_EQ(zr_ntrip_stop_log(), 1);
}
