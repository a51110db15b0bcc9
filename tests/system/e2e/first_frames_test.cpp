// A caster that starts its stream in the very write of its acceptance: the frames that come
// with "ICY 200 OK" reach the application first, once the worker receives (after its first
// position report), and the frames after the report follow them in order. Header text after
// the acceptance line never reaches the decoder.
#include <gtest/gtest.h>

#include "e2e_fixture.h"

using namespace zr_test;

namespace {

std::string text_of(const std::vector<uint8_t> &bytes) { return {bytes.begin(), bytes.end()}; }

struct answer_case {
    const char *name;
    std::string answer;     // written in one write with the frames behind it
    size_t frames;          // frames behind the answer
    bool frames_delivered;  // false: the header lines had not ended, the frames are dropped
};

// "NKG " inside a header line reads as a frame header of length 0x4720 (18208): a decoder fed
// the header text swallows the frames that follow into one garbage delivery.
const std::string header_lines =
    "Server: caster RTCM-NKG 2.0\r\n"
    "Date: Mon, 21 Dec 2026 10:00:00 GMT\r\n"
    "Content-Type: gnss/data\r\n";

const answer_case answer_cases[] = {
    {"acceptance_alone", "ICY 200 OK\r\n", 0, true},
    {"acceptance_and_frames", "ICY 200 OK\r\n", 2, true},
    {"acceptance_blank_line_and_frames", "ICY 200 OK\r\n\r\n", 2, true},
    {"header_lines_and_frames", "ICY 200 OK\r\n" + header_lines + "\r\n", 2, true},
    {"header_lines_without_their_blank_line_yet", "ICY 200 OK\r\n" + header_lines, 1, false},
    {"banner_before_the_acceptance", loopback_caster::banner_text() + "ICY 200 OK\r\n", 1, true},
};

class first_frames : public e2e, public ::testing::WithParamInterface<answer_case> {};

TEST_P(first_frames, deliveries_are_the_answers_frames_then_the_stream) {
    const answer_case &ac = GetParam();
    const zr_test::cipher_key key = build_key();
    caster_session session = streaming(pattern(2 * 96, 3), 96);
    session.answer = zr_test::caster_answer::custom;
    session.custom_answer = ac.answer;
    std::vector<std::vector<uint8_t>> expected;
    for (size_t i = 0; i < ac.frames; ++i) {
        const std::vector<uint8_t> payload = pattern(48 + 16 * i, static_cast<uint8_t>(10 + i));
        session.custom_answer += text_of(loopback_caster::frame_for(payload, key));
        if (ac.frames_delivered) expected.push_back(loopback_caster::delivery_for(payload, key));
    }
    loopback_caster caster(caster_with({session}));
    ASSERT_TRUE(caster.listening());
    start(settings_for(caster.port()));
    ASSERT_TRUE(caster.wait_stream_written(0, 10s));
    for (const auto &d : caster.expected_deliveries(0)) expected.push_back(d);
    ASSERT_TRUE(eventually([&] { return seen().delivery_count() >= expected.size(); }, 10s))
        << seen().delivery_count() << " of " << expected.size() << " frames delivered";
    std::this_thread::sleep_for(200ms);  // nothing more may come
    EXPECT_EQ(seen().deliveries(), expected);
}

INSTANTIATE_TEST_SUITE_P(e2e, first_frames, ::testing::ValuesIn(answer_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The worker receives nothing before its first report: the frames of the answer wait.
TEST_F(e2e, frames_written_with_the_acceptance_wait_for_the_first_report) {
    const zr_test::cipher_key key = build_key();
    const std::vector<uint8_t> first = pattern(64, 1);
    caster_session session = streaming(pattern(96, 3), 96);
    session.answer = zr_test::caster_answer::custom;
    session.custom_answer = "ICY 200 OK\r\n" + text_of(loopback_caster::frame_for(first, key));
    loopback_caster caster(caster_with({session}));
    ASSERT_TRUE(caster.listening());
    start(settings_for(caster.port()), nullptr);
    ASSERT_TRUE(eventually([] { return !observed::get().numbered(299).empty(); }, 10s))
        << "no report refused for want of a sentence";
    EXPECT_EQ(seen().delivery_count(), 0u) << "a frame was delivered before the first report";

    ASSERT_EQ(zr_ntrip_send_nmea(gga), 1);
    ASSERT_TRUE(eventually([&] { return seen().delivery_count() >= 2; }, 10s));
    std::vector<std::vector<uint8_t>> expected = {loopback_caster::delivery_for(first, key)};
    for (const auto &d : caster.expected_deliveries(0)) expected.push_back(d);
    EXPECT_EQ(seen().deliveries(), expected);
}

}  // namespace
