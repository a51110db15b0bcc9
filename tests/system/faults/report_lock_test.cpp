// The position report writes the line showing its copy of the sentence with gga_lock
// released: a log callback that takes its time, or hands in a position itself (on the
// worker), must neither hold up the application's threads nor wait for the lock forever.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "link_fixture.h"

namespace zr_test {
namespace {

ntrip_client *reporting = nullptr;
std::atomic<bool> lock_taken{false};
std::atomic<bool> lock_was_free{false};
std::thread taker;

// On the line of the copied sentence, another thread tries the lock; the line waits up to
// 2 seconds for it.
void on_line(const char *line, uint32_t) {
    if (std::strncmp(line, "595 [", 5) != 0) return;
    taker = std::thread([] {
        zr_mutex_lock(&reporting->gga_lock);
        lock_taken = true;
        zr_mutex_unlock(&reporting->gga_lock);
    });
    for (int i = 0; i < 400 && !lock_taken.load(); ++i) std::this_thread::sleep_for(5ms);
    lock_was_free = lock_taken.load();
}

TEST(report_lock, copied_sentence_is_logged_with_the_lock_released) {
    link_settings s;
    loopback_caster caster(caster_for(s));
    s.port = caster.port();
    link_client client(s);
    char why[256] = "";
    ASSERT_EQ(zr_gnss_ntrip_ready(&client.c, why, sizeof why), 1) << why;
    client.store_gga("$GPGGA,1*00");
    reporting = &client.c;
    zr_ntrip_log_start(0, &on_line);
    EXPECT_EQ(zr_get_and_send_gga(&client.c, why, sizeof why), 1) << why;
    zr_ntrip_log_stop();
    ASSERT_TRUE(taker.joinable()) << "no line showed the copied sentence";
    taker.join();
    EXPECT_TRUE(lock_was_free) << "the line was written while gga_lock was held";
    EXPECT_TRUE(caster.wait_reports(1, 5s));
    EXPECT_EQ(caster.reports_text(0), "$GPGGA,1*00");
}

}  // namespace
}  // namespace zr_test
