// The client's decoder as the worker runs it, against the loopback caster: the key its frames
// are decrypted with (the build-time default, the run-time setter, a change taking effect at
// the next start, the copy a worker takes at its start) and the reset at a start (the reset
// at a new login is the worker's: see the fault matrix).
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "build_key.h"
#include "client/frames.h"
#include "client_fixture.h"
#include "crypto/cipher_key.h"
#include "frames_support.h"
#include "running_client.h"

namespace {

using namespace zr_test;

// A caster that streams 24 frames of 48 bytes sealed under key once the position is in;
// paced frames leave time for a change during the stream.
caster_config caster_under(const key16 &key, uint32_t seed,
                           std::chrono::microseconds pace = std::chrono::microseconds{0}) {
    caster_config config;
    config.key = key;
    caster_session session;
    session.stream = stream_of(24, 48, seed);
    session.stream->frame_pause = pace;
    config.sessions = {session};
    return config;
}

const key16 key_a = key_of("A-runtime-key-01");
const key16 key_b = key_of("B-runtime-key-02");

key16 key_in_store() {
    key16 k{};
    zr::cipher_key_copy(k.data());
    return k;
}

class frames_client : public client_fixture {
  protected:
    void TearDown() override {
        client_fixture::TearDown();
        // A run of the whole program goes on with the build key.
        zr::cipher_key_store(build_key().data());
    }
    static void start_against(const loopback_caster &caster) {
        ASSERT_TRUE(caster.listening());
        start_client(settings_for("127.0.0.1", caster.port()));
    }
    // Every frame the caster wrote on its first connection came out as the caster sealed it.
    static ::testing::AssertionResult delivers_its_frames(const loopback_caster &caster) {
        if (!caster.wait_stream_written(0, 20s))
            return ::testing::AssertionFailure() << "the caster did not write its frames";
        const std::vector<bytes> want = caster.expected_deliveries(0);
        deliveries::wait_for(want.size(), 20s);
        const std::vector<bytes> got = deliveries::all();
        if (got.size() != want.size())
            return ::testing::AssertionFailure()
                   << got.size() << " deliveries for " << want.size() << " frames";
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i] != want[i])
                return ::testing::AssertionFailure()
                       << "delivery " << i << " is " << hex_head(got[i]) << ", wanted "
                       << hex_head(want[i]);
        return ::testing::AssertionSuccess();
    }
};

TEST_F(frames_client, build_time_key_is_used_by_default) {
    EXPECT_EQ(key_in_store(), build_key()) << "the key held at load is the one the build was given";
    loopback_caster caster(caster_under(build_key(), 1));
    start_against(caster);
    EXPECT_TRUE(delivers_its_frames(caster)) << "frames sealed under the build-time key";
}

TEST_F(frames_client, setter_answers_minus_1_for_a_null_key_and_1_when_stored) {
    EXPECT_EQ(zr_ntrip_set_cipher_key(nullptr), -1);
    EXPECT_EQ(key_in_store(), build_key()) << "a refused key changes nothing";
    // Not gated by consent: no consent is recorded yet.
    EXPECT_EQ(zr_ntrip_set_cipher_key(key_a.data()), 1);
    loopback_caster caster(caster_under(key_a, 3));
    start_against(caster);
    EXPECT_TRUE(delivers_its_frames(caster)) << "the key set before the start decrypts its frames";
}

TEST_F(frames_client, key_change_is_refused_while_started_and_takes_effect_at_the_next_start) {
    ASSERT_EQ(zr_ntrip_set_cipher_key(key_a.data()), 1);
    {
        loopback_caster caster(caster_under(key_a, 5, 20ms));
        start_against(caster);
        ASSERT_TRUE(deliveries::wait_for(1, 20s)) << "no frame came";
        EXPECT_EQ(zr_ntrip_set_cipher_key(key_b.data()), 0) << "refused while started";
        EXPECT_TRUE(delivers_its_frames(caster)) << "a refused change leaves the running key";
        ASSERT_EQ(zr_ntrip_stop(), 1);
    }
    EXPECT_EQ(zr_ntrip_set_cipher_key(key_b.data()), 1) << "stored once stopped";
    loopback_caster caster(caster_under(key_b, 7));
    start_against(caster);
    EXPECT_TRUE(delivers_its_frames(caster)) << "the new key decrypts after the next start";
}

// The worker decrypts every frame of its run with the copy of the key it took at its start,
// not with the key in the store: a key forced into the store under a running worker (the
// start's hold let go, as nothing in the library does) does not reach its frames.
TEST_F(frames_client, running_worker_keeps_the_key_copied_at_its_start) {
    ASSERT_EQ(zr_ntrip_set_cipher_key(key_a.data()), 1);
    loopback_caster caster(caster_under(key_a, 9, 50ms));
    start_against(caster);
    ASSERT_TRUE(deliveries::wait_for(2, 20s)) << "no frame came";
    zr::cipher_key_release();
    const bool forced = zr::cipher_key_store(key_b.data());
    const size_t before_change = deliveries::size();
    zr::cipher_key_hold();  // as the start left it; the stop lets it go
    ASSERT_TRUE(forced);
    EXPECT_EQ(key_in_store(), key_b);
    ASSERT_LT(before_change, 24u) << "the frames were all in before the change: nothing to see";
    EXPECT_TRUE(delivers_its_frames(caster)) << "the frames after the change";
}

TEST_F(frames_client, start_drops_a_half_frame_left_by_the_previous_run) {
    // Fed as a worker would have been before its stop: a header for 64 bytes and 26 of them.
    const sealed f = seal(build_key(), pattern(64, 11));
    zr::process_enc_rtcm(f.frame.data(), 30);
    loopback_caster caster(caster_under(build_key(), 12));
    start_against(caster);
    EXPECT_TRUE(delivers_its_frames(caster))
        << "the first frame of the run would complete the half frame";
}

}  // namespace
