// The decoder as the client runs it: the key it decrypts with (build-time default, the
// run-time setter, a change taking effect at the next start) and the reset at a start (the
// reset at a new login is the worker's: see the fault matrix). The worker of a started
// client never reaches a caster here (nothing listens on loopback port 9), so only the test
// feeds the decoder.
#include <cstring>

#include "client/client.h"
#include "client_settings.h"
#include "crypto/cipher_key.h"
#include "frames_support.h"
#include "zr_ntrip.h"

namespace {

using namespace zr_test;

class frames_client : public frames_fixture {
protected:
    void TearDown() override {
        zr_ntrip_setUserAgreePrivacy(1);
        zr_ntrip_stop();
        zr_ntrip_setUserAgreePrivacy(0);
        // CTest runs each case alone; a run of the whole program goes on with the build key.
        zr::cipher_key_store(build_key().data());
        frames_fixture::TearDown();
    }
    static void start() {
        ntrip_settings s = good_settings();
        zr_ntrip_setUserAgreePrivacy(1);
        ASSERT_EQ(zr_ntrip_start(&s, &recorder::on_rtcm), 1) << "the start";
    }
    // Feeds a frame sealed under `key` and answers whether its text came out.
    static bool decrypts_under(const key16 &key, uint32_t seed) {
        const sealed f = seal(key, pattern(48, seed));
        recorder::deliveries().clear();
        feed(f.frame);
        return recorder::deliveries().size() == 1 && recorder::deliveries()[0] == f.plain;
    }
};

const key16 key_a = key_of("A-runtime-key-01");
const key16 key_b = key_of("B-runtime-key-02");

TEST_F(frames_client, build_time_key_is_used_by_default) {
    uint8_t held[zr::cipher_key_size];
    zr::cipher_key_copy(held);
    const key16 build = build_key();
    EXPECT_EQ(std::memcmp(held, build.data(), build.size()), 0)
        << "the key held at load is the one the build was given";
    start();
    EXPECT_TRUE(decrypts_under(build, 1)) << "a frame sealed under the build-time key";
}

TEST_F(frames_client, setter_answers_minus_1_for_a_null_key_and_1_when_stored) {
    EXPECT_EQ(zr_ntrip_set_cipher_key(nullptr), -1);
    EXPECT_TRUE(decrypts_under(build_key(), 2)) << "a refused key changes nothing";
    // Not gated by consent: no consent is recorded yet.
    EXPECT_EQ(zr_ntrip_set_cipher_key(key_a.data()), 1);
    EXPECT_TRUE(decrypts_under(key_a, 3)) << "the stored key decrypts the next frame";
    EXPECT_FALSE(decrypts_under(build_key(), 4)) << "the build-time key is no longer used";
}

TEST_F(frames_client, key_change_is_refused_while_started_and_takes_effect_at_the_next_start) {
    ASSERT_EQ(zr_ntrip_set_cipher_key(key_a.data()), 1);
    start();
    EXPECT_TRUE(decrypts_under(key_a, 5));
    EXPECT_EQ(zr_ntrip_set_cipher_key(key_b.data()), 0) << "refused while started";
    EXPECT_TRUE(decrypts_under(key_a, 6)) << "a refused change leaves the running key";

    ASSERT_EQ(zr_ntrip_stop(), 1);
    EXPECT_EQ(zr_ntrip_set_cipher_key(key_b.data()), 1) << "stored once stopped";
    start();
    EXPECT_TRUE(decrypts_under(key_b, 7)) << "the new key decrypts after the next start";
    EXPECT_FALSE(decrypts_under(key_a, 8)) << "the old key is gone";
}

// The key is read for every frame, not kept from the first one.
TEST_F(frames_client, key_is_read_for_every_frame) {
    zr::cipher_key_store(key_a.data());
    EXPECT_TRUE(decrypts_under(key_a, 9));
    zr::cipher_key_store(key_b.data());
    EXPECT_TRUE(decrypts_under(key_b, 10));
}

TEST_F(frames_client, start_drops_a_half_frame_left_by_the_previous_run) {
    const sealed f = seal(build_key(), pattern(64, 11));
    feed(bytes(f.frame.begin(), f.frame.begin() + 30));
    start();
    expect_idle("after the start");
    EXPECT_TRUE(decrypts_under(build_key(), 12));
}

}  // namespace
