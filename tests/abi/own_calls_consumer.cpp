// An application that defines functions of its own under three of the library's exported
// names, as an app or another library of the process may well do (a bit reader, a clock,
// another AES). The library's own calls must still reach its own definitions: the stream
// arrives byte for byte, and none of these three is ever called by the library.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "e2e_subscription.h"
#include "loopback_caster.h"
#include "zr_cipher.h"
#include "zr_ntrip.h"
#include "zr_platform.h"

namespace {

std::atomic<int> own_getbitu_calls{0};
std::atomic<int> own_ticktime_calls{0};
std::atomic<int> own_init_calls{0};

}  // namespace

// The app's own functions: each one would break the library if it took over its calls (a
// bit reader that reads 0, a clock that stands still, a cipher context left empty).
extern "C" uint32_t getbitu(const uint8_t *, int32_t, int32_t) {
    own_getbitu_calls.fetch_add(1);
    return 0;
}
extern "C" uint32_t get_ticktime(void) {
    own_ticktime_calls.fetch_add(1);
    return 0;
}
extern "C" void AES_init_ctx_iv(AES_cipher_ctx *ctx, const uint8_t *, const uint8_t *) {
    own_init_calls.fetch_add(1);
    std::memset(ctx, 0, sizeof *ctx);
}

namespace {

using namespace std::chrono_literals;

std::mutex delivered_mutex;
std::vector<std::vector<uint8_t>> delivered;

void on_rtcm(const char *data, uint32_t length) {
    std::lock_guard<std::mutex> g(delivered_mutex);
    delivered.emplace_back(data, data + length);
}

size_t delivered_count() {
    std::lock_guard<std::mutex> g(delivered_mutex);
    return delivered.size();
}

bool eventually(bool (*pred)(size_t), size_t arg, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (pred(arg)) return true;
        std::this_thread::sleep_for(2ms);
    }
    return pred(arg);
}

TEST(own_calls, an_apps_functions_of_the_same_names_do_not_take_over_the_librarys_calls) {
    // The app's definitions are the ones the app itself reaches.
    const uint8_t byte = 0xFF;
    ASSERT_EQ(getbitu(&byte, 0, 8), 0u);
    ASSERT_EQ(own_getbitu_calls.load(), 1) << "the app's own getbitu is not the one it calls";
    own_getbitu_calls = 0;

    std::vector<uint8_t> bytes(24 * 1024);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31 + (i >> 8));
    zr_test::caster_session session;
    zr_test::frame_stream stream;
    stream.source = bytes;
    stream.payload_size = 1024;
    session.stream = stream;
    zr_test::loopback_caster caster(zr_test::caster_with({session}));
    ASSERT_TRUE(caster.listening());

    zr_ntrip_setUserAgreePrivacy(1);
    const ntrip_settings settings = zr_test::settings_for(caster.port());
    ASSERT_EQ(zr_ntrip_start(&settings, &on_rtcm), 1);
    ASSERT_EQ(zr_ntrip_send_nmea(zr_test::gga), 1);
    const size_t frames = bytes.size() / stream.payload_size;
    const bool all = eventually([](size_t n) { return delivered_count() >= n; }, frames, 30s);
    EXPECT_TRUE(caster.wait_stream_written(0, 10s));
    zr_ntrip_stop();
    zr_ntrip_setUserAgreePrivacy(0);

    EXPECT_TRUE(all) << delivered_count() << " of " << frames << " frames delivered";
    {
        std::lock_guard<std::mutex> g(delivered_mutex);
        EXPECT_EQ(delivered, caster.expected_deliveries(0))
            << "the deliveries are not the frames the caster wrote";
    }
    EXPECT_EQ(own_getbitu_calls.load(), 0) << "the library called the app's getbitu";
    EXPECT_EQ(own_ticktime_calls.load(), 0) << "the library called the app's get_ticktime";
    EXPECT_EQ(own_init_calls.load(), 0) << "the library called the app's AES_init_ctx_iv";
}

}  // namespace
