// The worker allocates nothing while it streams: every pass (ready, the reports that fall
// due, the socket check, the receive, the decoder, the callback, the pause) runs on fixed
// buffers. This program replaces malloc, calloc and realloc with wrappers that count the
// calls made on the worker's thread (the thread that runs the callback); the caster's
// threads are not counted. Built only without sanitizers, which bring allocators of their
// own. A login is not part of the window: the host lookup allocates.
#include <gtest/gtest.h>

#include "e2e_fixture.h"

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *p, size_t size);
}

namespace {

thread_local bool on_worker = false;
std::atomic<uint64_t> worker_allocations{0};
std::atomic<uint64_t> worker_deliveries{0};
std::atomic<uint64_t> log_lines{0};

void count() {
    if (on_worker) worker_allocations.fetch_add(1, std::memory_order_relaxed);
}

void mark_worker(const char *, uint32_t) {
    on_worker = true;
    worker_deliveries.fetch_add(1);
}

void count_line(const char *, uint32_t) { log_lines.fetch_add(1); }

}  // namespace

extern "C" void *malloc(size_t size) {
    count();
    return __libc_malloc(size);
}
extern "C" void *calloc(size_t n, size_t size) {
    count();
    return __libc_calloc(n, size);
}
extern "C" void *realloc(void *p, size_t size) {
    count();
    return __libc_realloc(p, size);
}

namespace {

using namespace zr_test;

// Each case counts from zero and leaves consent off, whichever case ran before it.
class loop_alloc : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        worker_deliveries.store(0);
        log_lines.store(0);
    }
    void TearDown() override {
        zr_ntrip_stop();
        zr_ntrip_stop_log();
        zr_ntrip_setUserAgreePrivacy(0);
    }
};

TEST_P(loop_alloc, streaming_passes_allocate_nothing) {
    const bool log_on = GetParam();
    // 200 frames 10 ms apart: two seconds of passes, two reports among them.
    loopback_caster caster(
        caster_with({streaming(pattern(200 * 512), 512, session_end::linger, 10ms)}));
    ASSERT_TRUE(caster.listening());
    zr_ntrip_setUserAgreePrivacy(1);
    if (log_on) zr_ntrip_start_log(0, &count_line);
    const ntrip_settings s = settings_for(caster.port());
    ASSERT_EQ(zr_ntrip_start(&s, &mark_worker), 1);
    ASSERT_EQ(zr_ntrip_send_nmea(gga), 1);

    ASSERT_TRUE(eventually([] { return worker_deliveries.load() >= 10; }, 10s));
    const uint64_t before = worker_allocations.load();
    const uint64_t lines_before = log_lines.load();
    const size_t reports_before = caster.reports().size();
    ASSERT_TRUE(eventually([] { return worker_deliveries.load() >= 190; }, 20s));
    const uint64_t during = worker_allocations.load() - before;
    const size_t reports = caster.reports().size() - reports_before;

    EXPECT_EQ(during, 0u) << "allocations on the worker while it streamed";
    EXPECT_GE(reports, 1u) << "no report fell into the window";
    EXPECT_EQ(caster.connections(), 1u) << "a login fell into the window";
    if (log_on) EXPECT_GT(log_lines.load(), lines_before + 500) << "the log was not written";
}

INSTANTIATE_TEST_SUITE_P(e2e, loop_alloc, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "log_on" : "log_silent"; });

}  // namespace
