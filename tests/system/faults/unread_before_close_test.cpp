// A caster that closes (or resets) right after its last frames: the frames wait unread in
// the client's socket when the worker's socket check runs. The check must let the receive
// take them before it gives the connection up; the next check then logs in again.
#include <gtest/gtest.h>

#include "link_fixture.h"

namespace zr_test {
namespace {

struct hang_up_case {
    const char *name;
    bool reset;
};

class unread_before_close : public ::testing::TestWithParam<hang_up_case> {};

TEST_P(unread_before_close, frames_are_received_before_the_link_is_given_up) {
    link_settings s;
    frame_stream frames;
    frames.source = std::vector<uint8_t>(96, 0x5A);
    frames.payload_size = 48;
    if (GetParam().reset) frames.reset_at = 2 * (4 + 48);
    caster_session last_frames;
    last_frames.stream = frames;
    last_frames.end = session_end::close_after_stream;
    caster_config config = caster_for(s);
    config.sessions = {last_frames, caster_session{}};
    loopback_caster caster(config);
    s.port = caster.port();
    link_client client(s);
    char why[256] = "";
    ASSERT_EQ(zr_gnss_ntrip_ready(&client.c, why, sizeof why), 1) << why;
    client.store_gga("$GPGGA,1*00");
    ASSERT_EQ(zr_get_and_send_gga(&client.c, why, sizeof why), 1) << why;
    ASSERT_TRUE(caster.wait_sessions_ended(1, 5s));
    ASSERT_TRUE(wait_tcp_state(client.c.sk, GetParam().reset ? 7 : 8));
    const int32_t sk = client.c.sk;

    EXPECT_EQ(zr_check_sk_status(&client.c, why, sizeof why), 1) << why;
    EXPECT_EQ(client.c.sk, sk) << "the link was given up with frames unread";
    EXPECT_EQ(client.state(), NTRIP_STATE_STREAMING);
    char chunk[20480];
    int32_t received = 0;
    ASSERT_EQ(zr_gnss_ntrip_recv(&client.c, chunk, sizeof chunk, &received), 1);
    const std::vector<uint8_t> wire = caster.wire(0);
    EXPECT_EQ(std::vector<uint8_t>(chunk, chunk + received), wire);

    // Nothing left unread: the close is noticed and the client logs in again.
    EXPECT_EQ(zr_check_sk_status(&client.c, why, sizeof why), 1) << why;
    EXPECT_EQ(caster.connections(), 2u);
    EXPECT_EQ(client.state(), NTRIP_STATE_AUTHENTICATED);
}

const hang_up_case hang_ups[] = {{"close", false}, {"reset", true}};
INSTANTIATE_TEST_SUITE_P(caster, unread_before_close, ::testing::ValuesIn(hang_ups),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zr_test
