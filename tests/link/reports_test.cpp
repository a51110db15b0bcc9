// Position reports against the loopback caster: what is sent, the state it leads to, the
// report time, and what a failed send or a failed connection test leaves behind.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "link_fixture.h"

using namespace zr_test;

namespace {

TEST(reports, nothing_stored_sends_nothing_and_leaves_reason) {
    link_settings s;
    link_client client(s);
    client.set_state(NTRIP_STATE_AUTHENTICATED);
    zr::report_time_set(&client.c, 31);
    link_log log;
    char why[64] = "untouched";
    EXPECT_EQ(zr_get_and_send_gga(&client.c, why, sizeof why), ZR_GGA_ERR_EMPTY);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"597 [NTRIP] get gga str failed",
                                                     "601 [NTRIP] gga str buff failed"}))
        << "no connection test may follow";
    EXPECT_STREQ(why, "untouched");
    EXPECT_EQ(client.state(), NTRIP_STATE_AUTHENTICATED);
    EXPECT_EQ(zr::report_time_of(&client.c), 31u);
}

// The sentence goes out as it was stored: no line end added, none taken away.
TEST(reports, stored_sentence_is_sent_byte_for_byte) {
    const std::string sentences[] = {
        "$GPGGA,092750.000,5321.6802,N,00630.3372,W,1,8,1.03,61.7,M,55.2,M,,*76",
        "$GPGGA,092751.000,5321.6802,N,00630.3371,W,1,8,1.03,61.7,M,55.2,M,,*74\r\n",
        std::string(511, 'g'),
        // Bytes above 0x7F (plain char is unsigned on ARM): sent and logged unchanged.
        "$GPGGA,\xE4\x80\xFF,\xC3\xA4*00",
    };
    for (const std::string &sentence : sentences) {
        caster_link link;
        ASSERT_TRUE(link.log_in());
        link.client.store_gga(sentence);
        link_log log;
        const uint32_t before = get_ticktime();
        char why[1024] = "";
        EXPECT_EQ(zr_get_and_send_gga(&link.client.c, why, sizeof why), ZR_GGA_SENT) << why;
        const uint32_t after = get_ticktime();
        EXPECT_EQ(link.client.state(), NTRIP_STATE_STREAMING);
        const uint32_t at = zr::report_time_of(&link.client.c);
        EXPECT_LE(at - before, after - before) << "report time is not the time of the report";

        ASSERT_TRUE(link.caster.wait_reports(1, 5s));
        // A report may arrive in pieces; it must add up to the sentence and nothing else.
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (link.caster.reports_text(0).size() < sentence.size() &&
               std::chrono::steady_clock::now() < until)
            usleep(2000);
        EXPECT_EQ(link.caster.reports_text(0), sentence);
        EXPECT_EQ(log.lines(),
                  (std::vector<std::string>{
                      "595 [NTRIP] get last gga str success: " + sentence,
                      "711 [NTRIP] zr_check_sk_status begin", "724 [NTRIP] sk_status is connect",
                      "238 [NTRIP] zr_sk_send succ, sendBytes: " + std::to_string(sentence.size()),
                      "617 [NTRIP] zr_send_gga success"}));
    }
}

// The report carries the latest sentence and keeps it for the next report.
TEST(reports, every_report_sends_latest_stored_sentence) {
    caster_link link;
    ASSERT_TRUE(link.log_in());
    char why[256] = "";
    link.client.store_gga("first");
    link.client.store_gga("second");
    ASSERT_EQ(zr_get_and_send_gga(&link.client.c, why, sizeof why), ZR_GGA_SENT) << why;
    ASSERT_TRUE(link.caster.wait_reports(1, 5s));
    ASSERT_EQ(zr_get_and_send_gga(&link.client.c, why, sizeof why), ZR_GGA_SENT) << why;
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (link.caster.reports_text(0).size() < 12 && std::chrono::steady_clock::now() < until)
        usleep(2000);
    EXPECT_EQ(link.caster.reports_text(0), "secondsecond");
}

// A send that cannot go out: the caster reads nothing, the socket buffers are full, the send
// times out after the stream time-out (3 s).
TEST(reports, failed_send_closes_link_and_keeps_report_time) {
    caster_session deaf;
    deaf.read_reports = false;
    caster_link link(deaf);
    ASSERT_TRUE(link.log_in());
    ntrip_client &c = link.client.c;
    zr::state_set(&c, NTRIP_STATE_STREAMING);
    // Full means: no byte taken for half a second, while the caster's receive buffer, which
    // grows as it fills, has had time to stop growing.
    std::vector<char> filler(65536, 'f');
    for (int refused = 0; refused < 25;) {
        if (::send(c.sk, filler.data(), filler.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
            ++refused;
            usleep(20000);
        } else {
            refused = 0;
        }
    }
    link.client.store_gga("$GPGGA,stuck");
    zr::report_time_set(&c, 4242);
    const int32_t sk = c.sk;

    char why[256] = "";
    EXPECT_EQ(zr_get_and_send_gga(&c, why, sizeof why), ZR_GGA_ERR_SEND);
    EXPECT_EQ(std::string(why), "zr_gnss_ntrip_send_nmea fail, ntrip socket send gga fail ret=" +
                                    std::to_string(ZR_SK_BSD_EAGAIN) + "\n");
    EXPECT_EQ(zr::state_get(&c), NTRIP_STATE_INIT);
    EXPECT_EQ(c.sk, NTRIP_NO_SOCKET);
    EXPECT_TRUE(is_closed_fd(sk)) << "the socket was not closed";
    EXPECT_EQ(zr::report_time_of(&c), 4242u);
}

// A connection test that cannot reconnect: -2 with the check's text, cut to the 256-byte
// buffer of the report.
TEST(reports, failed_connection_test_wraps_its_text) {
    link_settings s;
    s.port = refused_port();
    link_client client(s);
    client.set_state(NTRIP_STATE_STREAMING);
    client.store_gga("$GPGGA,x");
    char why[1024] = "";
    EXPECT_EQ(zr_get_and_send_gga(&client.c, why, sizeof why), ZR_GGA_ERR_LINK);
    const std::string head =
        "zr_check_sk_status fail, socket is disconnected and reconnect fail, "
        "zr_gnss_ntrip_ready fail, zr_gnss_ntrip_connect filed, connect socket server fail "
        "sk_ret=" +
        std::to_string(ZR_SK_BSD_ECONNREFUSED) + ", sk:";
    EXPECT_EQ(std::string(why).substr(0, head.size()), head);
    EXPECT_EQ(client.state(), NTRIP_STATE_INIT);
}

TEST(reports, send_nmea_refusals_change_nothing) {
    struct row {
        const char *name;
        bool no_client;
        int32_t state;
        const char *nmea;
        std::string text;
    };
    const std::string long_sentence(512, 'n');
    const row rows[] = {
        {"no client", true, NTRIP_STATE_STREAMING, "$GP", "ntrip is null"},
        {"state idle", false, NTRIP_STATE_IDLE, "$GP", "ntrip state 0 is wrong"},
        {"state init", false, NTRIP_STATE_INIT, "$GP", "ntrip state 1 is wrong"},
        {"state connected", false, NTRIP_STATE_CONNECTED, "$GP", "ntrip state 2 is wrong"},
        {"state closed", false, NTRIP_STATE_CLOSED, "$GP", "ntrip state 5 is wrong"},
        {"no sentence", false, NTRIP_STATE_AUTHENTICATED, nullptr, "nmea is null"},
        {"512 characters", false, NTRIP_STATE_AUTHENTICATED, long_sentence.c_str(),
         "nmea is too long, size:512"},
    };
    caster_link link;
    ASSERT_TRUE(link.log_in());
    ntrip_client &c = link.client.c;
    const int32_t sk = c.sk;
    for (const row &r : rows) {
        zr::state_set(&c, r.state);
        char why[256] = "";
        EXPECT_EQ(zr_gnss_ntrip_send_nmea(r.no_client ? nullptr : &c, r.nmea, why, sizeof why), 0)
            << r.name;
        EXPECT_EQ(std::string(why), r.text) << r.name;
        EXPECT_EQ(zr::state_get(&c), r.state) << r.name;
        EXPECT_EQ(c.sk, sk) << r.name;
    }
    // None of them reached the caster: the first bytes it gets are the next sentence's.
    zr::state_set(&c, NTRIP_STATE_AUTHENTICATED);
    char why[256] = "";
    ASSERT_EQ(zr_gnss_ntrip_send_nmea(&c, "$GPGGA,ok", why, sizeof why), 1) << why;
    EXPECT_EQ(zr::state_get(&c), NTRIP_STATE_STREAMING);
    ASSERT_TRUE(link.caster.wait_reports(1, 5s));
    EXPECT_EQ(link.caster.reports_text(0), "$GPGGA,ok");
}

// The report records its arrival: two reports on one link arrive in order.
TEST(reports, caster_records_reports_in_arrival_order) {
    caster_link link;
    ASSERT_TRUE(link.log_in());
    char why[256] = "";
    ASSERT_EQ(zr_gnss_ntrip_send_nmea(&link.client.c, "one", why, sizeof why), 1);
    ASSERT_TRUE(link.caster.wait_reports(1, 5s));
    ASSERT_EQ(zr_gnss_ntrip_send_nmea(&link.client.c, "two", why, sizeof why), 1);
    ASSERT_TRUE(link.caster.wait_reports(2, 5s));
    const auto reports = link.caster.reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].bytes, "one");
    EXPECT_EQ(reports[1].bytes, "two");
    EXPECT_LE(reports[0].at, reports[1].at);
}

// A context of the application's own reports its own sentence while the library's client
// takes new sentences on another thread: each context's sentence is in its own link record
// under its own lock, so the reports carry the own context's sentence alone, and neither
// side reads bytes the other writes (the TSan leg reports any access they share).
TEST(reports, an_own_context_reports_its_sentence_while_the_library_client_takes_new_ones) {
    caster_link link;
    ASSERT_TRUE(link.log_in());
    const std::string own = "$GPGGA,own-context*00\r\n";
    link.client.store_gga(own);
    // The library's client runs at a port where nothing listens, taking sentences meanwhile.
    ntrip_settings library = link.s.record();
    library.port = refused_port();
    ASSERT_EQ(zr_ntrip_start_rtcm(&library, [](const char *, uint32_t) {}), 1);
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        for (int i = 0; !done.load(); ++i)
            zr_ntrip_update_gga(i % 2 == 0 ? "$GPGGA,library-a*00" : "$GPGGA,the-library-b*00");
    });
    constexpr int reports = 200;
    char why[256] = "";
    for (int i = 0; i < reports; ++i)
        ASSERT_EQ(zr_get_and_send_gga(&link.client.c, why, sizeof why), ZR_GGA_SENT) << why;
    done.store(true);
    feeder.join();
    EXPECT_EQ(zr_ntrip_stop_rtcm(), 1);

    std::string expected;
    for (int i = 0; i < reports; ++i) expected += own;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (link.caster.reports_text(0).size() < expected.size() &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(link.caster.reports_text(0), expected) << "a report carried another sentence";
}

}  // namespace
