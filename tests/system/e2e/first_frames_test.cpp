// A caster that starts its stream in the very write of its acceptance, or right behind it:
// the frames that come with "ICY 200 OK" reach the application first, once the worker
// receives (after its first position report), and the frames after the report follow them in
// order, also when the caster closes right behind its first frames. Header text after the
// acceptance line never reaches the decoder, whatever segments carry it.
#include <gtest/gtest.h>

#include "e2e_fixture.h"

using namespace zr_test;

namespace {

std::string text_of(const std::vector<uint8_t> &bytes) { return {bytes.begin(), bytes.end()}; }

struct answer_case {
    const char *name;
    std::string answer;  // written with the frames behind it
    size_t frames;       // frames behind the answer
    bool own_write;      // the frames in a write of their own, right behind the answer
    bool then_close;     // the caster closes behind them, streaming nothing after the report
};

// "NKG " inside a header line reads as a frame header of length 0x4720 (18208): a decoder fed
// the header text swallows the frames that follow into one garbage delivery.
const std::string header_lines =
    "Server: caster RTCM-NKG 2.0\r\n"
    "Date: Mon, 21 Dec 2026 10:00:00 GMT\r\n"
    "Content-Type: gnss/data\r\n";

const answer_case answer_cases[] = {
    {"acceptance_alone", "ICY 200 OK\r\n", 0, false, false},
    {"acceptance_and_frames", "ICY 200 OK\r\n", 2, false, false},
    {"acceptance_blank_line_and_frames", "ICY 200 OK\r\n\r\n", 2, false, false},
    {"header_lines_and_frames", "ICY 200 OK\r\n" + header_lines + "\r\n", 2, false, false},
    // The first frame's "N" "K" begins no header line: the stream begins there.
    {"header_lines_without_their_blank_line", "ICY 200 OK\r\n" + header_lines, 1, false, false},
    {"banner_before_the_acceptance", loopback_caster::banner_text() + "ICY 200 OK\r\n", 1, false,
     false},
    {"frames_with_the_acceptance_then_close", "ICY 200 OK\r\n", 6, false, true},
    {"frames_right_after_the_acceptance_then_close", "ICY 200 OK\r\n", 6, true, true},
};

class first_frames : public e2e, public ::testing::WithParamInterface<answer_case> {};

// Under every segmentation of the connection's first bytes (see loopback_caster.h), one start
// each at one caster whose sessions cut the same writes each their own way: the deliveries
// are exactly the answer's frames, then the stream's.
TEST_P(first_frames, deliveries_are_the_answers_frames_then_the_stream) {
    const answer_case &ac = GetParam();
    const zr_test::cipher_key key = build_key();
    caster_session session = ac.then_close ? caster_session{} : streaming(pattern(2 * 96, 3), 96);
    if (ac.then_close) session.end = session_end::close_after_answer;
    session.answer = zr_test::caster_answer::custom;
    session.custom_answer = ac.answer;
    std::vector<std::vector<uint8_t>> first;
    std::string frames;
    for (size_t i = 0; i < ac.frames; ++i) {
        const std::vector<uint8_t> payload = pattern(48 + 16 * i, static_cast<uint8_t>(10 + i));
        frames += text_of(loopback_caster::frame_for(payload, key));
        first.push_back(loopback_caster::delivery_for(payload, key));
    }
    if (ac.own_write) session.after_answer = frames;
    else session.custom_answer += frames;
    const size_t stream_bytes = session.stream ? 2 * (4 + 96) : 0;
    const std::vector<segmentation> cuts =
        every_segmentation(ac.answer.size() + frames.size() + stream_bytes);
    std::vector<caster_session> sessions;
    for (const segmentation &cut : cuts) {
        sessions.push_back(session);
        sessions.back().cut = cut;
    }
    loopback_caster caster(caster_with(sessions));
    ASSERT_TRUE(caster.listening());

    for (size_t i = 0; i < cuts.size(); ++i) {
        const std::string under = cuts[i].name();
        const size_t connections_before = caster.connections();
        seen().reset();
        start(settings_for(caster.port()));
        std::vector<std::vector<uint8_t>> expected = first;
        if (session.stream) {
            ASSERT_TRUE(caster.wait_stream_written(i, 10s)) << under;
            for (const auto &d : caster.expected_deliveries(i)) expected.push_back(d);
        }
        EXPECT_TRUE(eventually([&] { return seen().delivery_count() >= expected.size(); }, 10s))
            << under << ": " << seen().delivery_count() << " of " << expected.size()
            << " frames delivered";
        stop_ms();
        if (ac.then_close) {
            // The caster closed behind its frames, and the worker logs in again a second
            // later: on a loaded machine that can come before the stop. The next session
            // answers the same frames, so whatever came after the first login's is those
            // frames again, in order, the last login's perhaps cut short by the stop.
            const auto got = seen().deliveries();
            ASSERT_GE(got.size(), expected.size()) << under;
            EXPECT_EQ(std::vector<std::vector<uint8_t>>(got.begin(), got.begin() + expected.size()),
                      expected)
                << under;
            for (size_t d = expected.size(); d < got.size(); ++d)
                EXPECT_EQ(got[d], expected[d % expected.size()]) << under << ": delivery " << d;
            EXPECT_GE(caster.connections() - connections_before,
                      1 + (got.size() - 1) / expected.size())
                << under << ": frames again without a login";
            // Sessions taken by those later logins are done with: the next cut is the next
            // session not yet taken.
            i = caster.connections() - 1;
        } else {
            EXPECT_EQ(seen().deliveries(), expected) << under;
            ASSERT_EQ(caster.connections(), i + 1) << under << ": the client logged in again";
        }
        if (::testing::Test::HasFailure()) break;
    }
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
