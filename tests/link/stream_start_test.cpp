// The stream's first bytes at the login: what a caster writes after its acceptance, header
// lines and frames alike, goes through the login's stream start whatever segments carry it:
// the header text is skipped, and the stream receive hands out exactly the stream, the
// bytes the answer carried first.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "link/caster_socket.h"
#include "link/stream_start.h"
#include "link/supervision.h"
#include "link_fixture.h"
#include "stream_support.h"

using namespace zr_test;

namespace {

struct answer_case {
    const char *name;
    std::string answer;  // what the caster writes as its answer
    std::string kept;    // the stream bytes it carries (before the frames written after it)
};

const std::string frame_bytes = std::string("NK\x00\x10", 4) + std::string(16, '\xA5');
const std::string headers = "Server: caster RTCM-NKG 2.0\r\nContent-Type: gnss/data\r\n";
// More header text than the stream start skips: after 4096 bytes the stream begins, here in
// the middle of the filler.
const std::string filler = "ICY 200 OK\r\nX-Filler: " + std::string(5000, 'f') + "\r\n\r\n";

const answer_case answer_cases[] = {
    {"acceptance_alone", "ICY 200 OK\r\n", ""},
    {"acceptance_and_a_frame", "ICY 200 OK\r\n" + frame_bytes, frame_bytes},
    {"acceptance_blank_line_and_a_frame", "ICY 200 OK\r\n\r\n" + frame_bytes, frame_bytes},
    {"header_lines_and_a_frame", "ICY 200 OK\r\n" + headers + "\r\n" + frame_bytes, frame_bytes},
    // The header text that reached the decoder when it came in a later segment: "LINK" and
    // "TRACK" hold a frame's "N" "K" and "K".
    {"server_line_holding_nk", "ICY 200 OK\r\nServer: LINK-caster\r\n\r\n" + frame_bytes,
     frame_bytes},
    {"mount_line_holding_k", "ICY 200 OK\r\nX-Mount: TRACK\r\n\r\n" + frame_bytes, frame_bytes},
    {"header_lines_ended_by_a_bare_line_feed", "ICY 200 OK\nServer: x\n\n" + frame_bytes,
     frame_bytes},
    // No blank line: the frame's "N" "K" begins no header line, so the stream begins there.
    {"header_lines_without_their_blank_line", "ICY 200 OK\r\n" + headers + frame_bytes,
     frame_bytes},
    // "Serv" and the frames behind it make no header line (no ':' before the length byte):
    // they are the stream's.
    {"a_line_that_is_no_header_line", "ICY 200 OK\r\nServ", "Serv"},
    {"acceptance_line_not_ended", "ICY 200 OK", ""},
    {"acceptance_line_ended_by_a_frame", "ICY 200 OK" + frame_bytes, frame_bytes},
    {"text_after_the_acceptance_on_its_line", "ICY 200 OK caster 2.0\r\n" + frame_bytes,
     frame_bytes},
    {"carriage_return_that_ends_no_blank_line", "ICY 200 OK\r\n\rX" + frame_bytes,
     "\rX" + frame_bytes},
    {"banner_before_the_acceptance",
     loopback_caster::banner_text() + "ICY 200 OK\r\n" + frame_bytes, frame_bytes},
    // Bytes that are neither a frame nor a header line: the decoder's to skip.
    {"binary_after_the_acceptance", "ICY 200 OK\r\n" + std::string("\xD3\x00\x13", 3) + frame_bytes,
     std::string("\xD3\x00\x13", 3) + frame_bytes},
    // A zero byte is no character of a header name.
    {"letters_and_a_zero_byte_after_the_acceptance", "ICY 200 OK\r\n" + std::string("ab\0c", 4),
     std::string("ab\0c", 4)},
    {"header_text_is_bounded_at_4_kib", filler + frame_bytes,
     filler.substr(10 + zr::header_text_limit) + frame_bytes},
};

class stream_start : public ::testing::TestWithParam<answer_case> {};

// Every segmentation of the connection: one login each, at one caster whose sessions cut the
// same answer and frame each their own way. The stream receives of the login hand out the
// answer's stream bytes, then the frame written after the report, byte for byte; only the
// first of them says that a new login's stream begins.
TEST_P(stream_start, receives_hand_out_exactly_the_stream_under_every_segmentation) {
    const answer_case &ac = GetParam();
    caster_session session = streaming(pattern(32, 5));  // one frame after the report
    session.stream->payload_size = 32;
    session.answer = caster_answer::custom;
    session.custom_answer = ac.answer;
    const std::vector<segmentation> cuts = every_segmentation(ac.answer.size() + 36);
    std::vector<caster_session> sessions;
    for (const segmentation &cut : cuts) {
        sessions.push_back(session);
        sessions.back().cut = cut;
    }
    link_settings settings;
    caster_config config = caster_for(settings);
    config.sessions = sessions;
    caster_link link(settings, config);
    ntrip_client &c = link.client.c;

    for (size_t i = 0; i < cuts.size(); ++i) {
        const std::string under = cuts[i].name();
        char why[256] = "";
        ASSERT_TRUE(link.log_in()) << under;
        ASSERT_EQ(zr_gnss_ntrip_send_nmea(&c, "$GPGGA,1\r\n", why, sizeof why), 1)
            << under << ": " << why;
        ASSERT_TRUE(link.caster.wait_stream_written(i, 10s)) << under;
        const std::vector<uint8_t> wire = link.caster.wire(i);
        const std::string expected = ac.kept + std::string(wire.begin(), wire.end());

        std::string got;
        for (int n = 0; got.size() < expected.size(); ++n) {
            char buf[2048];
            int32_t received = 0;
            bool new_login = n != 0;
            const int32_t r = zr::stream_receive(&c, buf, sizeof buf, &received, &new_login);
            ASSERT_EQ(r, ZR_SK_OK) << under << ": receive " << n << " after " << got.size()
                                   << " of " << expected.size() << " bytes";
            EXPECT_EQ(new_login, n == 0) << under << ": receive " << n;
            got.append(buf, static_cast<size_t>(received));
        }
        EXPECT_EQ(got, expected) << under;
        zr::caster_socket_close(&c, zr::reason{nullptr, 0});
        link.client.set_state(NTRIP_STATE_INIT);
        if (::testing::Test::HasFailure()) break;
    }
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

// An application that replaces its context's socket behind the link's back (a new socket
// made before the old one is closed, so the number differs): the bytes kept from the old
// socket's login are never handed out as the new socket's stream.
TEST(stream_start_parts, kept_bytes_of_a_socket_the_context_no_longer_holds_are_dropped) {
    caster_link link(answering(caster_answer::custom, "ICY 200 OK\r\n" + frame_bytes));
    ntrip_client &c = link.client.c;
    ASSERT_TRUE(link.log_in());
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ASSERT_EQ(::write(pair[1], "XY", 2), 2);
    ASSERT_EQ(zr_sk_close(c.sk), ZR_SK_OK);
    c.sk = pair[0];
    link.client.set_state(NTRIP_STATE_STREAMING);
    char buf[256];
    int32_t received = 0;
    EXPECT_EQ(zr_gnss_ntrip_recv(&c, buf, sizeof buf, &received), ZR_SK_OK);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(received > 0 ? received : 0)), "XY");
    ::close(pair[1]);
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
