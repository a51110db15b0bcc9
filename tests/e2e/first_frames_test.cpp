// A caster that starts its stream in the very write of its acceptance: the frames that come
// with "ICY 200 OK" reach the application, before any position report, and the frames
// after the report follow them in order.
#include <gtest/gtest.h>

#include "e2e_fixture.h"

using namespace zr_e2e;

namespace {

std::string text_of(const std::vector<uint8_t> &bytes) { return {bytes.begin(), bytes.end()}; }

TEST_F(e2e, frames_written_with_the_acceptance_are_delivered_first) {
    const zr_test::cipher_key key = build_key();
    const std::vector<uint8_t> first = pattern(64, 1);
    const std::vector<uint8_t> second = pattern(48, 2);
    caster_session session = streaming(pattern(96, 3), 96);
    session.answer = zr_test::caster_answer::custom;
    session.custom_answer = "ICY 200 OK\r\n" + text_of(loopback_caster::frame_for(first, key)) +
                            text_of(loopback_caster::frame_for(second, key));
    loopback_caster caster(caster_with({session}));
    ASSERT_TRUE(caster.listening());
    // No sentence yet: nothing but the answer can bring frames.
    start(settings_for(caster.port()), nullptr);
    ASSERT_TRUE(eventually([&] { return seen().delivery_count() >= 2; }, 10s))
        << seen().delivery_count() << " frames delivered from the answer";

    ASSERT_EQ(zr_ntrip_send_nmea(gga), 1);
    ASSERT_TRUE(eventually([&] { return seen().delivery_count() >= 3; }, 10s));
    std::vector<std::vector<uint8_t>> expected = {loopback_caster::delivery_for(first, key),
                                                  loopback_caster::delivery_for(second, key)};
    for (const auto &d : caster.expected_deliveries(0)) expected.push_back(d);
    EXPECT_EQ(seen().deliveries(), expected);
}

}  // namespace
