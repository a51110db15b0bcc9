// The correction stream from the loopback caster through the link's receive into the frame
// decoder: a real capture replayed with split writes and garbage, and a frame cut by a lost
// connection that must not be completed with the next connection's bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/frames.h"
#include "link/stream_start.h"
#include "link/supervision.h"
#include "link_fixture.h"
#include "stream_support.h"

using namespace zr_test;

namespace {

std::vector<uint8_t> read_capture(const std::string &name) {
    std::ifstream in(ZR_SHARED_DATA_DIR "/rtcm3/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The worker's part for one connection: log in, report once, then receive and decode until
// the caster has written its frames and they are all delivered, or the caster closes.
class stream_client : public ::testing::Test {
  protected:
    void SetUp() override {
        delivered().clear();
        zr::rtcm_callback().store(&collect);
        zr::frames_worker_start();  // as the worker's start does: the key copy, no half frame
    }
    void TearDown() override { zr::rtcm_callback().store(nullptr); }

    // Answers the last receive code.
    static int32_t pump(ntrip_client &c, const loopback_caster &caster, size_t connection,
                        size_t deliveries_wanted) {
        static char buf[20480];
        int32_t r = 1;
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < until) {
            if (caster.wait_stream_written(connection, 0ms) &&
                delivered().size() >= deliveries_wanted)
                break;
            int32_t received = 0;
            bool new_login = false;
            r = zr::stream_receive(&c, buf, sizeof buf, &received, &new_login);
            if (new_login) zr::frames_reset();  // as the worker does
            if (r != 1 || received <= 0) break;
            zr::process_enc_rtcm(reinterpret_cast<const uint8_t *>(buf), received);
        }
        return r;
    }
};

struct replay_case {
    const char *name;
    size_t payload_size;
    std::vector<size_t> split_at;
    std::vector<uint8_t> garbage;
};

class replay : public stream_client, public ::testing::WithParamInterface<replay_case> {};

TEST_P(replay, capture_arrives_whole_through_splits_and_garbage) {
    const replay_case &rc = GetParam();
    std::vector<uint8_t> capture = read_capture("msm7_gps_glo_gal_bds_eph_32s.rtcm3");
    if (capture.empty()) GTEST_SKIP() << "no capture under " << ZR_SHARED_DATA_DIR;
    if (rc.payload_size % 16 != 0) capture.resize(4096);  // partial blocks: a short run

    caster_session session = streaming(capture);
    session.stream->payload_size = rc.payload_size;
    session.stream->split_at = rc.split_at;
    session.stream->garbage = rc.garbage;
    caster_link link(session);
    auto &[s, caster, client] = link;
    ASSERT_TRUE(link.stream(20s));
    const auto expected = caster.expected_deliveries(0);
    ASSERT_EQ(pump(client.c, caster, 0, expected.size()), 1);

    ASSERT_EQ(delivered().size(), expected.size()) << "frames delivered";
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(delivered()[i], expected[i]) << "frame " << i;
    if (rc.payload_size % 16 == 0) {
        std::vector<uint8_t> joined;
        for (const auto &d : delivered()) joined.insert(joined.end(), d.begin(), d.end());
        EXPECT_EQ(joined, capture) << "the capture did not come back byte for byte";
    }
}

const replay_case replay_cases[] = {
    {"whole_frames", 1024, {}, {}},
    // Splits inside a header, between the markers, inside a payload.
    {"split_writes", 512, {1, 3, 517, 700, 1033, 5000, 30001}, {}},
    // A stray pair between frames is dropped as a pair.
    {"garbage_between_frames", 256, {}, {'x', 'y'}},
    {"splits_and_garbage", 2048, {2, 2053, 2054, 9000}, {'x', 'y'}},
    // The decoder zero-fills a partial last block: the caster says what it must deliver.
    {"partial_last_blocks", 20, {7, 100}, {}},
};

INSTANTIATE_TEST_SUITE_P(stream, replay, ::testing::ValuesIn(replay_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The caster closes in the middle of a frame; after the re-login the next connection's
// frames arrive whole, and the cut frame is never delivered.
TEST_F(stream_client, frame_cut_by_lost_connection_is_not_completed_after_relogin) {
    caster_session cut_short = streaming(pattern(3 * 64, 1));
    cut_short.stream->payload_size = 64;
    cut_short.stream->close_at = 2 * (4 + 64) + 4 + 20;  // 20 bytes into the third payload
    caster_session full = streaming(pattern(2 * 64, 101));
    full.stream->payload_size = 64;
    caster_config config = caster_for(link_settings{});
    config.sessions = {cut_short, full};
    caster_link link(link_settings{}, config);
    auto &[s, caster, client] = link;
    ntrip_client &c = client.c;
    char why[256] = "";

    ASSERT_TRUE(link.stream());
    // Received until the caster's close.
    EXPECT_EQ(pump(c, caster, 0, 3), ZR_SK_ERR_CLOSED);
    ASSERT_EQ(caster.expected_deliveries(0).size(), 2u);
    EXPECT_EQ(delivered().size(), 2u) << "the cut frame was delivered";

    // What the worker does after a failed receive: close, then log in anew.
    ASSERT_EQ(zr_sk_uninit(c.sk, nullptr), ZR_SK_OK);
    c.sk = NTRIP_NO_SOCKET;
    ASSERT_EQ(zr_gnss_ntrip_reconnect(&c, why, sizeof why), 1) << why;
    ASSERT_EQ(zr_gnss_ntrip_send_nmea(&c, "$GPGGA,2", why, sizeof why), 1) << why;
    ASSERT_TRUE(caster.wait_stream_written(1, 10s));
    EXPECT_EQ(pump(c, caster, 1, 4), 1);

    std::vector<std::vector<uint8_t>> expected = caster.expected_deliveries(0);
    for (const auto &d : caster.expected_deliveries(1)) expected.push_back(d);
    EXPECT_EQ(delivered(), expected)
        << "the second connection's frames must arrive whole, and nothing else";
}

}  // namespace
