// Position reports to a caster that reads slowly: its receive buffer is small and it reads
// nothing for a while after its answer, so the client's sends meet full buffers and a
// sentence goes out in parts, waiting for room in the middle. A report answered as sent
// must have gone out whole.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>

#include "link_fixture.h"

using namespace zr_test;

namespace {

// The sentence of report i: distinct, and long enough that a few of them fill the buffers.
std::string sentence(int i) {
    std::string s = "$GPGGA," + std::to_string(100000 + i) + ",";
    while (s.size() < 505) s += static_cast<char>('A' + (s.size() + i) % 26);
    return s + "*5C\r\n";
}

TEST(short_send, every_report_answered_as_sent_reaches_the_caster_whole) {
    link_settings s;
    caster_session session;
    // Shorter than the send time-out below, which bounds a whole report: a sentence taken
    // in part when the buffers fill is finished once the caster reads again.
    session.report_pause = 600ms;
    caster_config config = caster_for(s, session);
    config.receive_buffer = 1;
    config.max_segment = 88;  // the smallest the platform takes
    caster_link link(s, config);
    ntrip_client &c = link.client.c;
    ASSERT_TRUE(link.log_in()) << "the login";

    // The socket's bounds: a send time-out of 2 s (the library sets broadcast_interval + 2 s)
    // and the smallest send buffer.
    const timeval send_wait{2, 0};
    ASSERT_EQ(setsockopt(c.sk, SOL_SOCKET, SO_SNDTIMEO, &send_wait, sizeof send_wait), 0);
    const int send_buffer = 1;  // raised to the platform's minimum
    ASSERT_EQ(setsockopt(c.sk, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer), 0);

    link_log log;
    char why[256] = "";
    std::string expected;
    for (int i = 0; i < 40; ++i) {
        const std::string gga = sentence(i);
        ASSERT_EQ(zr_gnss_ntrip_send_nmea(&c, gga.c_str(), why, sizeof why), 1)
            << "report " << i << ": " << why;
        expected += gga;
    }
    const std::string whole =
        "238 [NTRIP] zr_sk_send succ, sendBytes: " + std::to_string(sentence(0).size());
    const std::vector<std::string> counts = log.numbered(238);
    ASSERT_EQ(counts.size(), 40u);
    for (size_t i = 0; i < counts.size(); ++i)
        EXPECT_EQ(counts[i], whole) << "report " << i << " logs part of its sentence as sent";

    // Closing after the last send still delivers what the socket holds.
    ASSERT_EQ(zr_sk_uninit(c.sk, nullptr), ZR_SK_OK);
    c.sk = NTRIP_NO_SOCKET;
    ASSERT_TRUE(link.caster.wait_sessions_ended(1, 20s));
    const std::string got = link.caster.reports_text(0);
    ASSERT_EQ(got.size(), expected.size()) << "bytes the caster received";
    size_t first_difference = 0;
    while (first_difference < got.size() && got[first_difference] == expected[first_difference])
        ++first_difference;
    EXPECT_EQ(first_difference, expected.size()) << "the reports differ from this byte on";
}

}  // namespace
