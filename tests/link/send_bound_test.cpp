// The caster socket as the link makes it and uses it: close-on-exec, so that no child the
// application starts keeps the connection; and a position report to a caster that has
// stopped reading, which gives up after one send time-out for the whole report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <string>

#include "link_fixture.h"

using namespace zr_test;

namespace {

TEST(caster_socket, the_live_socket_is_close_on_exec) {
    caster_link link;
    ASSERT_TRUE(link.log_in());
    const int flags = fcntl(link.client.c.sk, F_GETFD);
    ASSERT_GE(flags, 0);
    EXPECT_NE(flags & FD_CLOEXEC, 0) << "a child process would inherit the connection";
}

// A sentence of 505 characters: a few of them fill the smallest buffers.
std::string long_sentence(int i) {
    std::string s = "$GPGGA," + std::to_string(100000 + i) + ",";
    while (s.size() < 505) s += static_cast<char>('A' + (s.size() + i) % 26);
    return s + "*5C\r\n";
}

TEST(report_send, a_caster_that_never_reads_fails_the_report_after_one_send_timeout) {
    link_settings s;
    caster_session session;
    session.read_reports = false;
    caster_config config = caster_for(s, session);
    config.receive_buffer = 1;
    config.max_segment = 88;  // small segments: a full buffer stops a send in the middle
    caster_link link(s, config);
    ntrip_client &c = link.client.c;
    ASSERT_TRUE(link.log_in());

    constexpr auto timeout = std::chrono::milliseconds(600);
    const timeval send_wait{0, 600000};
    ASSERT_EQ(setsockopt(c.sk, SOL_SOCKET, SO_SNDTIMEO, &send_wait, sizeof send_wait), 0);
    const int send_buffer = 1;  // raised to the platform's minimum
    ASSERT_EQ(setsockopt(c.sk, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer), 0);

    char why[256] = "";
    bool failed = false;
    for (int i = 0; i < 400 && !failed; ++i) {
        const auto begun = std::chrono::steady_clock::now();
        failed = zr_gnss_ntrip_send_nmea(&c, long_sentence(i).c_str(), why, sizeof why) != 1;
        const auto took = std::chrono::steady_clock::now() - begun;
        // Two time-outs would be 1200 ms: one blocked send that takes part of the sentence,
        // then one that takes nothing.
        EXPECT_LT(took, timeout * 3 / 2) << "report " << i << " outlasted its send time-out";
        if (failed) {
            EXPECT_GE(took, timeout - std::chrono::milliseconds(50)) << "gave up early";
            EXPECT_EQ(std::string(why), "ntrip socket send gga fail ret=35");
        }
    }
    ASSERT_TRUE(failed) << "the caster's buffers never filled";
    EXPECT_EQ(c.sk, NTRIP_NO_SOCKET) << "the failed report closes the link";
    EXPECT_EQ(link.client.state(), NTRIP_STATE_INIT);
}

}  // namespace
