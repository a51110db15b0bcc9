// Start and stop sequences: their results, their log order, the worker, the state.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "client/client.h"
#include "client_fixture.h"
#include "client_settings.h"
#include "link/context.h"
#include "log_capture.h"
#include "zr_ntrip.h"

using zr_test::good_settings;
using zr_test::ignore_rtcm;
using zr_test::log_capture;

using lifecycle = zr_test::client_fixture;

namespace {

// Asserts that `expected` appear in this order (not necessarily adjacent) in `lines`,
// starting at `from`; answers the index after the last.
size_t expect_in_order(const std::vector<std::string> &lines,
                       const std::vector<std::string> &expected, size_t from = 0) {
    size_t at = from;
    for (const auto &e : expected) {
        size_t i = at;
        while (i < lines.size() && lines[i] != e) ++i;
        EXPECT_LT(i, lines.size()) << "missing or out of order: \"" << e << "\"";
        if (i == lines.size()) return lines.size();
        at = i + 1;
    }
    return at;
}

}  // namespace

TEST_F(lifecycle, start_stop_start_logs_in_order) {
    zr_ntrip_setUserAgreePrivacy(1);
    log_capture cap(0);
    ntrip_settings s = good_settings();
    for (int run = 0; run < 2; ++run) {
        cap.clear();
        ASSERT_EQ(zr_ntrip_start(&s, &ignore_rtcm), 1);
        EXPECT_EQ(zr_ntrip_get_ConnectState(), NTRIP_STATE_INIT);
        ASSERT_EQ(zr_ntrip_stop(), 1);
        auto lines = cap.lines();
        const std::vector<std::string> start = {
            "439 [NTRIP] zr_ntrip init success", "529 [NTRIP] zr_base_rtcm_ntrip_start",
            "531 [NTRIP] zr_base_rtcm_ntrip_start succ!", "42 [INTERFACE] zr_ntrip_start success"};
        size_t after_start = expect_in_order(lines, start);
        // The worker's first line falls anywhere after 529.
        int worker = cap.index_of("282 [NTRIP] ntrip_client_controller start!");
        EXPECT_GT(worker, cap.index_of("529 [NTRIP] zr_base_rtcm_ntrip_start")) << "run " << run;
        const std::vector<std::string> stop = {
            "54 [INTERFACE] zr_ntrip_stop", "332 [NTRIP] ntrip_client_controller out, state:5",
            "469 [NTRIP] zr_ntrip_uninit success",
            "548 [NTRIP] zr_base_data_ntrip_uninit sucess, state:5",
            "552 [NTRIP] zr_base_rtcm_ntrip_stop"};
        size_t end = expect_in_order(lines, stop, after_start - 1);
        EXPECT_EQ(end, lines.size()) << "lines after the stop sequence, run " << run;
        EXPECT_EQ(zr_ntrip_get_ConnectState(), 0);
        EXPECT_EQ(zr::state_get(zr::client_instance()), NTRIP_STATE_CLOSED);
    }
}

TEST_F(lifecycle, second_start_and_second_stop_change_nothing) {
    zr_ntrip_setUserAgreePrivacy(1);
    log_capture cap(0, zr_test::capture_from::this_thread);
    ntrip_settings s = good_settings();
    EXPECT_EQ(zr_ntrip_get_ConnectState(), 0) << "before the first start";
    EXPECT_EQ(zr_ntrip_stop(), 0);
    EXPECT_TRUE(cap.contains("49 [INTERFACE] zr_ntrip already stop"));
    ASSERT_EQ(zr_ntrip_start(&s, &ignore_rtcm), 1);
    cap.clear();
    ntrip_settings other = good_settings();
    std::strcpy(other.user, "someone-else");
    EXPECT_EQ(zr_ntrip_start(&other, &ignore_rtcm), 0);
    // The running worker logs on its own thread, at any time after the first start.
    std::vector<std::string> interface_lines;
    for (const auto &line : cap.lines())
        if (line.find(" [INTERFACE] ") != std::string::npos) interface_lines.push_back(line);
    EXPECT_EQ(interface_lines, std::vector<std::string>{"20 [INTERFACE] zr_ntrip already start"});
    EXPECT_STREQ(zr::client_instance()->user, "user") << "the running client was touched";
    EXPECT_EQ(zr_ntrip_stop(), 1);
    cap.clear();
    EXPECT_EQ(zr_ntrip_stop(), 0);
    EXPECT_EQ(cap.lines(), std::vector<std::string>{"49 [INTERFACE] zr_ntrip already stop"});
}

TEST_F(lifecycle, init_and_uninit_refusals_answer_one) {
    log_capture cap(0);
    ntrip_client c{};
    c.sk = NTRIP_NO_SOCKET;
    ntrip_settings s = good_settings();
    cap.clear();
    EXPECT_EQ(zr_ntrip_uninit(&c), 1);
    EXPECT_EQ(cap.lines(), std::vector<std::string>{"452 [NTRIP] zr_ntrip not init"});
    EXPECT_EQ(zr_ntrip_init(&c, &s), 1);
    EXPECT_EQ(c.state, NTRIP_STATE_INIT);
    ntrip_settings other = good_settings();
    std::strcpy(other.mountpoint, "OTHER");
    cap.clear();
    EXPECT_EQ(zr_ntrip_init(&c, &other), 1);
    EXPECT_EQ(cap.lines(), std::vector<std::string>{"419 [NTRIP] zr_ntrip already init"});
    EXPECT_STREQ(c.mountpoint, "MOUNT");
    EXPECT_EQ(zr_ntrip_uninit(&c), 1);
    EXPECT_EQ(c.state, NTRIP_STATE_CLOSED);
    EXPECT_EQ(c.port, 0);
    EXPECT_EQ(c.broadcast_interval, 1);
    EXPECT_EQ(c.sk, NTRIP_NO_SOCKET) << "sk is left alone";
    zr_mutex_destroy(&c.gga_lock);
}

// The worker cannot be created when no memory is left for its stack: the start is undone and
// answers -4. The C library keeps the stacks of joined threads for reuse, so after other
// tests a worker may find a stack without asking for memory: the start is tried in a fresh
// run of this program (a death test in the "threadsafe" style starts one), which reports
// every difference and exits with their number. Address-space limits do not work under the
// sanitizers, which reserve it all.
namespace {

int start_without_memory_for_the_worker() {
    zr_ntrip_setUserAgreePrivacy(1);
    log_capture cap(0);
    ntrip_settings s = good_settings();
    // Warm up everything the failing path touches (stdout, the log) before the limit.
    std::printf("warm-up\n");
    std::fflush(stdout);
    zr_ntrip_send_nmea("$GPGGA,warm*00");

    long pages = 0;
    {
        std::ifstream statm("/proc/self/statm");
        statm >> pages;
    }
    rlimit old{};
    if (pages <= 0 || getrlimit(RLIMIT_AS, &old) != 0) return 100;
    rlimit tight = old;
    tight.rlim_cur = static_cast<rlim_t>(pages) * 4096 + 64 * 1024;
    if (setrlimit(RLIMIT_AS, &tight) != 0) return 100;
    const int32_t result = zr_ntrip_start(&s, &ignore_rtcm);
    setrlimit(RLIMIT_AS, &old);

    int differences = 0;
    auto expect = [&](bool ok, const char *what) {
        if (!ok) {
            std::fprintf(stderr, "not as expected: %s\n", what);
            ++differences;
        }
    };
    expect(result == ZR_NTRIP_ERR_THREAD, "the start answers ZR_NTRIP_ERR_THREAD");
    expect(cap.contains("40 [INTERFACE] zr_ntrip_start fail, create controller thread fail"),
           "line 40 logged");
    expect(!cap.contains("42 [INTERFACE] zr_ntrip_start success"), "no success line");
    expect(!zr::client_phase().load(), "the client is not started");
    expect(zr_ntrip_get_ConnectState() == 0, "no connect state");
    expect(zr::client_instance()->is_init == 0, "the client is not initialised");
    // Nothing is left half started: a normal start and stop follow.
    expect(zr_ntrip_start(&s, &ignore_rtcm) == 1, "a normal start follows");
    expect(zr_ntrip_stop() == 1, "and its stop");
    return differences;
}

// A user-mode emulator (the ARM legs' qemu) keeps the address-space limit for itself and
// never applies it to the program: a stack's worth of memory can still be had under it.
bool address_space_limit_is_enforced() {
    rlimit old{};
    if (getrlimit(RLIMIT_AS, &old) != 0) return false;
    long pages = 0;
    {
        std::ifstream statm("/proc/self/statm");
        statm >> pages;
    }
    rlimit tight = old;
    tight.rlim_cur = static_cast<rlim_t>(pages) * 4096 + 64 * 1024;
    if (pages <= 0 || setrlimit(RLIMIT_AS, &tight) != 0) return false;
    void *probe = mmap(nullptr, ZR_THREAD_STACK_SIZE, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    setrlimit(RLIMIT_AS, &old);
    if (probe == MAP_FAILED) return true;
    munmap(probe, ZR_THREAD_STACK_SIZE);
    return false;
}

}  // namespace

TEST_F(lifecycle, worker_that_cannot_be_created_fails_the_start) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "address-space limits do not apply under sanitizers";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "address-space limits do not apply under sanitizers";
#endif
#endif
    if (!address_space_limit_is_enforced())
        GTEST_SKIP() << "the address-space limit is not enforced here (user-mode emulation)";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(start_without_memory_for_the_worker()), testing::ExitedWithCode(0), "");
}
