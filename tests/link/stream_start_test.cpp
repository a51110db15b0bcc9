// The stream's first bytes at the login: what a caster writes together with its acceptance
// is kept for the context, without the header text, and its first stream receive hands it
// out before it reads the socket.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/caster_socket.h"
#include "link/stream_start.h"
#include "link_fixture.h"
#include "stream_support.h"

using namespace zr_test;

namespace {

struct answer_case {
    const char *name;
    std::string answer;  // what the caster writes in one write
    std::string kept;    // what the first receive must hand out ("": nothing kept)
};

const std::string frame_bytes = std::string("NK\x00\x10", 4) + std::string(16, '\xA5');
const std::string headers = "Server: caster RTCM-NKG 2.0\r\nContent-Type: gnss/data\r\n";

const answer_case answer_cases[] = {
    {"acceptance_alone", "ICY 200 OK\r\n", ""},
    {"acceptance_and_a_frame", "ICY 200 OK\r\n" + frame_bytes, frame_bytes},
    {"acceptance_blank_line_and_a_frame", "ICY 200 OK\r\n\r\n" + frame_bytes, frame_bytes},
    {"header_lines_and_a_frame", "ICY 200 OK\r\n" + headers + "\r\n" + frame_bytes, frame_bytes},
    {"header_lines_ended_by_a_bare_line_feed", "ICY 200 OK\nServer: x\n\n" + frame_bytes,
     frame_bytes},
    {"header_lines_without_their_blank_line", "ICY 200 OK\r\n" + headers + frame_bytes, ""},
    {"header_name_cut_by_the_receive", "ICY 200 OK\r\nServ", ""},
    {"acceptance_line_not_ended", "ICY 200 OK", ""},
    {"banner_before_the_acceptance",
     loopback_caster::banner_text() + "ICY 200 OK\r\n" + frame_bytes, frame_bytes},
    // Bytes that are neither a frame nor a header line: the decoder's to skip.
    {"binary_after_the_acceptance", "ICY 200 OK\r\n" + std::string("\xD3\x00\x13", 3) + frame_bytes,
     std::string("\xD3\x00\x13", 3) + frame_bytes},
    // A zero byte is no character of a header name.
    {"letters_and_a_zero_byte_after_the_acceptance", "ICY 200 OK\r\n" + std::string("ab\0c", 4),
     std::string("ab\0c", 4)},
};

class stream_start : public ::testing::TestWithParam<answer_case> {};

TEST_P(stream_start, first_receive_hands_out_exactly_the_kept_bytes) {
    const answer_case &ac = GetParam();
    caster_session session = streaming(pattern(32, 5));  // one frame after the report
    session.stream->payload_size = 32;
    session.answer = caster_answer::custom;
    session.custom_answer = ac.answer;
    caster_link link(session);
    ntrip_client &c = link.client.c;
    char why[256] = "";
    ASSERT_TRUE(link.log_in());
    ASSERT_EQ(zr_gnss_ntrip_send_nmea(&c, "$GPGGA,1\r\n", why, sizeof why), 1) << why;
    ASSERT_TRUE(link.caster.wait_stream_written(0, 10s));
    const std::vector<uint8_t> wire = link.caster.wire(0);
    const std::string stream(wire.begin(), wire.end());

    // The first receive of the login: the kept bytes, or the socket's when none were kept.
    char buf[2048];
    int32_t received = 0;
    bool new_login = false;
    ASSERT_EQ(zr::stream_receive(&c, buf, sizeof buf, &received, &new_login), ZR_SK_OK);
    EXPECT_TRUE(new_login);
    std::string got(buf, static_cast<size_t>(received));
    if (!ac.kept.empty()) {
        EXPECT_EQ(got, ac.kept);
        // Then the socket's, no longer the first of the login.
        new_login = true;
        ASSERT_EQ(zr::stream_receive(&c, buf, sizeof buf, &received, &new_login), ZR_SK_OK);
        EXPECT_FALSE(new_login);
        got.assign(buf, static_cast<size_t>(received));
    }
    EXPECT_EQ(got, stream.substr(0, got.size())) << "not the caster's stream";
    EXPECT_FALSE(got.empty());
}

INSTANTIATE_TEST_SUITE_P(login, stream_start, ::testing::ValuesIn(answer_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(stream_start_parts, a_small_receive_buffer_takes_the_kept_bytes_in_parts) {
    caster_link link(answering(caster_answer::custom, "ICY 200 OK\r\n" + frame_bytes));
    ntrip_client &c = link.client.c;
    ASSERT_TRUE(link.log_in());
    link.client.set_state(NTRIP_STATE_STREAMING);
    std::string got;
    char buf[7];
    for (int i = 0; i < 3; ++i) {
        int32_t received = 0;
        ASSERT_EQ(zr_gnss_ntrip_recv(&c, buf, sizeof buf, &received), ZR_SK_OK);
        got.append(buf, static_cast<size_t>(received));
    }
    EXPECT_EQ(got, frame_bytes.substr(0, 3 * sizeof buf));
}

TEST(stream_start_parts, nothing_is_handed_out_before_streaming_nor_after_the_socket_closes) {
    caster_link link(answering(caster_answer::custom, "ICY 200 OK\r\n" + frame_bytes));
    ntrip_client &c = link.client.c;
    ASSERT_TRUE(link.log_in());
    char buf[256];
    int32_t received = 5;
    EXPECT_EQ(zr_gnss_ntrip_recv(&c, buf, sizeof buf, &received), -1) << "not streaming yet";
    EXPECT_EQ(received, 0);
    // A failed report closes the link: the kept bytes belong to the closed connection.
    zr::caster_socket_close(&c, zr::reason{nullptr, 0});
    bool new_login = false;
    EXPECT_FALSE(zr::stream_start_take(&c, buf, sizeof buf, &received, &new_login));
    EXPECT_FALSE(new_login);
}

// Two contexts logged in one after the other (an application's own beside the library's
// client): each first receive hands out its own login's bytes.
TEST(stream_start_parts, each_context_keeps_its_own_first_bytes) {
    const std::string other = std::string("NK\x00\x02", 4) + "zz";
    caster_link first(answering(caster_answer::custom, "ICY 200 OK\r\n" + frame_bytes));
    caster_link second(answering(caster_answer::custom, "ICY 200 OK\r\n" + other));
    ASSERT_TRUE(first.log_in());
    ASSERT_TRUE(second.log_in());
    for (auto *link : {&second, &first}) {
        link->client.set_state(NTRIP_STATE_STREAMING);
        char buf[256];
        int32_t received = 0;
        ASSERT_EQ(zr_gnss_ntrip_recv(&link->client.c, buf, sizeof buf, &received), ZR_SK_OK);
        EXPECT_EQ(std::string(buf, static_cast<size_t>(received)),
                  link == &first ? frame_bytes : other);
    }
}

}  // namespace
