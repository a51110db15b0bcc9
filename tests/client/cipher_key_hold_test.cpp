// The cipher key and the worker: a new key is refused from the creation of a worker until
// its join has returned, whichever start made it, and every read sees one whole key.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "build_key.h"
#include "client_fixture.h"
#include "client_settings.h"
#include "crypto/cipher_key.h"
#include "zr_ntrip.h"

using namespace zr_test;

namespace {

using key16 = std::array<uint8_t, 16>;

key16 key_of(const char (&text)[17]) {
    key16 k;
    std::memcpy(k.data(), text, 16);
    return k;
}

const key16 key_a = key_of("A-runtime-key-01");
const key16 key_b = key_of("B-runtime-key-02");

class cipher_key_hold : public client_fixture {
  protected:
    void TearDown() override {
        client_fixture::TearDown();
        zr_ntrip_stop_rtcm();  // a worker of the client operations, if one was left
        zr::cipher_key_store(build_key().data());
    }
};

TEST_F(cipher_key_hold, refused_while_a_worker_of_the_client_operations_runs) {
    const ntrip_settings s = good_settings();
    ASSERT_EQ(zr_ntrip_start_rtcm(&s, &ignore_rtcm), 1);
    EXPECT_EQ(zr_ntrip_set_cipher_key(key_a.data()), 0) << "accepted while the worker runs";
    ASSERT_EQ(zr_ntrip_stop_rtcm(), 1);
    EXPECT_EQ(zr_ntrip_set_cipher_key(key_b.data()), 1) << "refused after the join";
    key16 held;
    zr::cipher_key_copy(held.data());
    EXPECT_EQ(held, key_b);
}

// The stop writes its log lines on the stopping thread: "zr_ntrip_stop" before the join,
// the line of the finished stop sequence after it. A key handed in at each of them.
std::atomic<int32_t> before_join{-9};
std::atomic<int32_t> after_join{-9};

void set_key_at_stop_lines(const char *line, uint32_t length) {
    const std::string text(line, length);
    if (text == "54 [INTERFACE] zr_ntrip_stop")
        before_join.store(zr_ntrip_set_cipher_key(key_a.data()));
    else if (text.rfind("548 [NTRIP] ", 0) == 0)
        after_join.store(zr_ntrip_set_cipher_key(key_b.data()));
}

TEST_F(cipher_key_hold, refused_during_a_stop_until_the_join_has_returned) {
    zr_ntrip_setUserAgreePrivacy(1);
    const ntrip_settings s = good_settings();
    ASSERT_EQ(zr_ntrip_start(&s, &ignore_rtcm), 1);
    zr_ntrip_log_start(1, &set_key_at_stop_lines);
    ASSERT_EQ(zr_ntrip_stop(), 1);
    EXPECT_EQ(before_join.load(), 0) << "a key accepted before the worker was joined";
    EXPECT_EQ(after_join.load(), 1) << "a key refused once the worker was joined";
}

TEST(cipher_key_reads, every_copy_is_one_whole_key) {
    const key16 saved = build_key();
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 200000 && !stop.load(); ++i)
            zr::cipher_key_store((i % 2 == 0 ? key_a : key_b).data());
    });
    size_t torn = 0;
    for (int i = 0; i < 200000; ++i) {
        key16 k;
        zr::cipher_key_copy(k.data());
        if (k != key_a && k != key_b && k != saved) ++torn;
    }
    stop.store(true);
    writer.join();
    zr::cipher_key_store(build_key().data());
    EXPECT_EQ(torn, 0u) << "copies made of two keys";
}

}  // namespace
