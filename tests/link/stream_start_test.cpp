// The login and the frame decoder: the bytes a caster writes together with its acceptance
// are the first bytes of the library's client's stream, and a login on a context of the
// application's own never touches the decoder of the library's client.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/client.h"
#include "client/frames.h"
#include "client_settings.h"
#include "link_fixture.h"
#include "stream_support.h"

using namespace zr_test;

namespace {

std::string text_of(const std::vector<uint8_t> &bytes) {
    return std::string(bytes.begin(), bytes.end());
}

struct answer_case {
    const char *name;
    std::string before_frames;  // the answer's text, written with the frames in one write
    size_t frames;              // frames right behind it
};

class stream_start : public ::testing::TestWithParam<answer_case> {
protected:
    void SetUp() override { delivered().clear(); }
    void TearDown() override {
        ntrip_client *own = zr::client_instance();
        if (own->sk != NTRIP_NO_SOCKET) zr_sk_uninit(own->sk, nullptr);
        own->sk = NTRIP_NO_SOCKET;
        zr::rtcm_callback().store(nullptr);
        zr_ntrip_uninit(own);
        zr::frames_reset();
    }
};

TEST_P(stream_start, frames_written_with_the_acceptance_reach_the_application) {
    const answer_case &ac = GetParam();
    link_settings s;
    const cipher_key key = build_key();
    caster_session session;
    session.answer = caster_answer::custom;
    session.custom_answer = ac.before_frames;
    std::vector<std::vector<uint8_t>> expected;
    for (size_t i = 0; i < ac.frames; ++i) {
        const std::vector<uint8_t> payload = pattern(48 + 16 * i, static_cast<uint8_t>(i));
        session.custom_answer += text_of(loopback_caster::frame_for(payload, key));
        expected.push_back(loopback_caster::delivery_for(payload, key));
    }
    loopback_caster caster(caster_for(s, session));
    ASSERT_TRUE(caster.listening());
    s.port = caster.port();

    // The library's own client, initialised as a start does, logged in by the test's thread:
    // no worker runs.
    ntrip_client *own = zr::client_instance();
    const ntrip_settings record = s.record();
    zr_ntrip_init(own, &record);
    zr::rtcm_callback().store(&collect);
    char why[256] = "";
    ASSERT_EQ(zr_gnss_ntrip_ready(own, why, sizeof why), 1) << why;
    EXPECT_EQ(delivered(), expected) << "frames that came with the answer";
    const zr::frames_view after = zr::frames_inspect();
    EXPECT_EQ(after.frame_fill, 0u) << "the decoder holds left-over answer bytes";
    EXPECT_EQ(after.rtcm_len, 0u);
}

const answer_case answer_cases[] = {
    {"acceptance_and_one_frame", "ICY 200 OK\r\n", 1},
    {"acceptance_and_two_frames", "ICY 200 OK\r\n", 2},
    {"banner_acceptance_and_a_frame", loopback_caster::banner_text() + "ICY 200 OK\r\n", 1},
    // Header lines after the acceptance line are skipped by the decoder's resynchronisation.
    {"header_lines_before_the_frame", "ICY 200 OK\r\nServer: loopback caster 1.0\r\n\r\n", 1},
    {"acceptance_alone", "ICY 200 OK\r\n", 0},
};

INSTANTIATE_TEST_SUITE_P(login, stream_start, ::testing::ValuesIn(answer_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// A login on a context of the application's own, from its own thread, while the library's
// client holds half a frame: that half frame stays, whatever the application's caster sends.
TEST(stream_start_other_context, login_leaves_the_library_clients_half_frame_alone) {
    // A start and a stop of the library's client install its decoder for its logins.
    ntrip_settings settings = good_settings();
    ASSERT_EQ(zr_ntrip_start_rtcm(&settings, &ignore_rtcm), 1);
    ASSERT_EQ(zr_ntrip_stop_rtcm(), 1);

    const cipher_key key = build_key();
    const std::vector<uint8_t> frame = loopback_caster::frame_for(pattern(64, 3), key);
    zr::frames_reset();
    zr::process_enc_rtcm(frame.data(), 30);
    ASSERT_EQ(zr::frames_inspect().frame_fill, 30u);

    link_settings s;
    caster_session session;
    session.answer = caster_answer::custom;
    session.custom_answer =
        "ICY 200 OK\r\n" + text_of(loopback_caster::frame_for(pattern(32, 9), key));
    caster_link app(session, s);
    ASSERT_TRUE(app.log_in()) << "the application's login";

    const zr::frames_view after = zr::frames_inspect();
    EXPECT_EQ(after.frame_fill, 30u) << "the application's login reset or fed the decoder";
    EXPECT_EQ(after.rtcm_len, 64u);
    zr::frames_reset();
}

}  // namespace
