// The stop wake: a pause on an armed wake lasts its whole length and says so, unless the wake
// is signalled (before or during the pause), which ends it at once and says that; the signal
// stays up until the wake is closed. A wake that is not armed gives no descriptor, and a
// pause without one is a plain sleep.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/monotonic.h"
#include "platform/wake.h"

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

int64_t ms_since(clock_type::time_point begun) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - begun).count();
}

TEST(stop_wake, pause_answers_whether_it_passed_whole) {
    zr::stop_wake wake;
    EXPECT_EQ(zr::stop_wake_fd(wake), -1) << "a wake not armed gave a descriptor";
    auto begun = clock_type::now();
    EXPECT_TRUE(zr::stop_wake_pause(-1, 20)) << "a plain sleep did not pass whole";
    EXPECT_GE(ms_since(begun), 19);

    ASSERT_TRUE(zr::stop_wake_open(wake));
    const int fd = zr::stop_wake_fd(wake);
    ASSERT_GE(fd, 0);
    begun = clock_type::now();
    EXPECT_TRUE(zr::stop_wake_pause(fd, 30)) << "an unsignalled pause was taken as cut short";
    EXPECT_GE(ms_since(begun), 29);

    // Signalled from another thread during the pause.
    std::thread signaller([&] {
        std::this_thread::sleep_for(50ms);
        zr::stop_wake_signal(wake);
    });
    begun = clock_type::now();
    EXPECT_FALSE(zr::stop_wake_pause(fd, 20000)) << "the signal did not cut the pause short";
    EXPECT_LT(ms_since(begun), 10000);
    signaller.join();

    // The signal stays up: every later wait ends at once.
    begun = clock_type::now();
    EXPECT_FALSE(zr::stop_wake_pause(fd, 20000));
    EXPECT_FALSE(zr::wait_until_ns(fd, zr::monotonic_ns() + int64_t{20} * 1000000000));
    EXPECT_LT(ms_since(begun), 10000);
    EXPECT_TRUE(zr::wait_until_ns(-1, zr::monotonic_ns() + 20 * 1000000));

    zr::stop_wake_close(wake);
    EXPECT_EQ(zr::stop_wake_fd(wake), -1);
}

}  // namespace
