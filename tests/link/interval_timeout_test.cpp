// Time-outs derived from the broadcast interval: every interval that zr_ntrip_start accepts
// gives positive socket time-outs and a positive receive wait, up to the largest.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "link_fixture.h"

using namespace zr_test;

namespace {

// Each expected time-out is the interval plus 2 seconds, held at 2147483647: 1 gives 3, 2147483645
// just reaches the limit, and 2147483646 would pass it by one.
struct interval_case {
    const char *name;
    int32_t interval;
    int64_t timeout_s;  // of the socket options
};

class interval_timeout : public ::testing::TestWithParam<interval_case> {};

TEST_P(interval_timeout, client_logs_in_reports_and_receives) {
    const interval_case &ic = GetParam();
    link_settings s;
    s.broadcast_interval = ic.interval;
    caster_session session;
    session.stream = frame_stream{};
    // A source of 64 bytes with a payload size of 64 makes a single frame, enough to show that the
    // receive works.
    session.stream->source = std::vector<uint8_t>(64, 0x5A);
    session.stream->payload_size = 64;
    caster_link link(session, s);
    ASSERT_TRUE(link.log_in()) << "the login";
    const int32_t sk = link.client.c.sk;

    // Both options are read back from the kernel, so the test sees what the socket really holds,
    // not what the client meant to set.
    for (int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
        timeval tv{};
        socklen_t len = sizeof tv;
        ASSERT_EQ(getsockopt(sk, SOL_SOCKET, option, &tv, &len), 0);
        EXPECT_EQ(static_cast<int64_t>(tv.tv_sec), ic.timeout_s)
            << (option == SO_RCVTIMEO ? "receive" : "send") << " time-out";
    }
    // The report has to go out first, because the caster streams only after it; without it the
    // receive below would have nothing to return.
    ASSERT_TRUE(link.stream()) << "the report and the caster's frames";
    char buf[256];
    int32_t received = 0;
    EXPECT_EQ(zr_gnss_ntrip_recv(&link.client.c, buf, sizeof buf, &received), ZR_SK_OK)
        << "the receive wait";
    EXPECT_GT(received, 0);
}

const interval_case interval_cases[] = {
    {"one_second", 1, 3},
    {"largest_exact", 2147483645, 2147483647},
    {"capped_by_one", 2147483646, 2147483647},
    {"largest_interval", 2147483647, 2147483647},
};

INSTANTIATE_TEST_SUITE_P(link, interval_timeout, ::testing::ValuesIn(interval_cases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
