// Threads, the mutex, sleeping and the millisecond clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include "platform/ticks.h"
#include "zr_platform.h"

namespace {

// Shared by the thread tests, which set it to zero before starting a thread. It is atomic because
// the detached test reads it while the other thread may be writing.
std::atomic<int> ran{0};

// Adds the number behind arg, so the sum shows both that the thread ran and that its argument
// arrived. The caller's int must stay alive until then.
void *mark_ran(void *arg) {
    ran.fetch_add(*static_cast<int *>(arg));
    return nullptr;
}

}  // namespace

TEST(mutex, destroy_twice_frees_once_and_then_refuses) {
    zr_mutex_handle h = nullptr;
    ASSERT_EQ(zr_mutex_init(&h), 1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(zr_mutex_lock(&h), 1);
    EXPECT_EQ(zr_mutex_unlock(&h), 1);
    // Success is 1 and refusal 0. Because this call nulls the handle, the second destroy sees an
    // empty handle and not freed memory.
    EXPECT_EQ(zr_mutex_destroy(&h), 1);
    EXPECT_EQ(h, nullptr) << "destroy must null the handle";
    EXPECT_EQ(zr_mutex_destroy(&h), 0) << "second destroy must refuse";
}

TEST(mutex, null_and_empty_handles_are_refused_without_blocking) {
    // Two separate cases are covered: no address of a handle at all, and a valid address holding a
    // null handle.
    zr_mutex_handle empty = nullptr;
    EXPECT_EQ(zr_mutex_init(nullptr), 0);
    EXPECT_EQ(zr_mutex_destroy(nullptr), 0);
    EXPECT_EQ(zr_mutex_lock(nullptr), 0);
    EXPECT_EQ(zr_mutex_unlock(nullptr), 0);
    EXPECT_EQ(zr_mutex_lock(&empty), 0);
    EXPECT_EQ(zr_mutex_unlock(&empty), 0);
}

TEST(threads, stack_size_table) {
    struct row {
        int32_t stack;
        int32_t result;
    };
    // Only the negative size is refused. Zero and 16 are accepted, though 16 bytes is far below
    // what a thread can run on.
    const row rows[] = {{-1, 0}, {0, 1}, {16, 1}, {ZR_THREAD_STACK_SIZE, 1}};
    for (const auto &r : rows) {
        ran = 0;
        int one = 1;
        zr_thread_handle h;
        // A known pattern lets the byte comparison below detect even a partial write by a refused
        // creation.
        std::memset(&h, 0xAB, sizeof h);
        zr_thread_handle before = h;
        ASSERT_EQ(zr_oal_create_thread(&h, &mark_ran, &one, 1, r.stack), r.result)
            << "stack size " << r.stack;
        if (r.result == 1) {
            // Join reports success as 0, unlike creation, which returns 1. Once it returns, the
            // thread's addition is visible here.
            EXPECT_EQ(zr_thread_join(&h), 0) << "stack size " << r.stack;
            EXPECT_EQ(ran.load(), 1) << "stack size " << r.stack;
        } else {
            EXPECT_EQ(std::memcmp(&h, &before, sizeof h), 0)
                << "a refused creation wrote the handle";
            EXPECT_EQ(ran.load(), 0);
        }
    }
}

TEST(threads, refuses_null_handle_or_function) {
    zr_thread_handle h;
    int one = 1;
    EXPECT_EQ(zr_oal_create_thread(nullptr, &mark_ran, &one, 1, 0), 0);
    EXPECT_EQ(zr_oal_create_thread(&h, nullptr, &one, 1, 0), 0);
    EXPECT_EQ(zr_create_thread(nullptr, &mark_ran, &one), 0);
}

TEST(threads, create_thread_is_joinable) {
    ran = 0;
    int five = 5;
    zr_thread_handle h;
    ASSERT_EQ(zr_create_thread(&h, &mark_ran, &five), 1);
    EXPECT_EQ(zr_thread_join(&h), 0);
    EXPECT_EQ(ran.load(), 5);
}

TEST(threads, detached_thread_runs_and_cannot_be_joined) {
    ran = 0;
    int one = 1;
    zr_thread_handle h;
    ASSERT_EQ(zr_oal_create_thread(&h, &mark_ran, &one, 0, 0), 1);
    // A detached thread cannot be joined, so the counter is polled, with at most 2000 sleeps of 1
    // ms. The wait also keeps the local argument alive while the thread reads it.
    for (int i = 0; i < 2000 && ran.load() == 0; ++i) zr_sleep_ms(1);
    EXPECT_EQ(ran.load(), 1);
}

TEST(sleep, waits_about_what_it_is_asked) {
    using clock = std::chrono::steady_clock;
    auto t0 = clock::now();
    zr_sleep_ms(0);
    zr_sleep_ms(-5);
    zr_sleep_s(-1);
    auto quick = clock::now() - t0;
    // A negative count taken as unsigned would turn into an enormous wait; the generous bound
    // still catches that on a slow machine.
    EXPECT_LT(quick, std::chrono::seconds(2)) << "zero and negative sleeps must return at once";

    t0 = clock::now();
    zr_sleep_ms(1200);  // whole seconds and a remainder
    auto waited = clock::now() - t0;
    // 50 ms of slack below the requested 1200, yet well above 1000, so a lost remainder would
    // fail.
    EXPECT_GE(waited, std::chrono::milliseconds(1150));
}

// Ticks are seconds * 1000 + millis modulo 2^32. 4294967 s and 295 ms give 4294967295, the largest
// value; one more millisecond gives 0, and 4294968 s gives 4294968000 - 4294967296 = 704.
TEST(ticks, difference_is_right_across_the_wrap) {
    struct row {
        uint64_t seconds;
        uint32_t millis;
        uint32_t expect;
    };
    // 4294967 s is the last whole second below the wrap of seconds * 1000.
    const row rows[] = {
        {0, 0, 0},
        {1, 999, 1999},
        {4294967, 295, 4294967295u},
        {4294967, 296, 0},
        {4294968, 0, 704},
        {1700000000, 123, static_cast<uint32_t>(1700000000ull * 1000 + 123)},
    };
    for (const auto &r : rows)
        EXPECT_EQ(zr::ticks_from(r.seconds, r.millis), r.expect) << r.seconds << " s " << r.millis;

    uint32_t before = zr::ticks_from(4294966, 500);  // 796 ms before the wrap ...
    uint32_t after = zr::ticks_from(4294968, 0);     // ... and 704 ms after it
    EXPECT_LT(after, before);
    // Unsigned subtraction wraps too, so 796 ms before and 704 ms after add up to 1500 even though
    // the later value is smaller.
    EXPECT_EQ(zr::ticks_since(after, before), 1500u);
    uint32_t a = 0xFFFFFC18u;  // 1000 ms before the wrap
    EXPECT_EQ(zr::ticks_since(a + 1500u, a), 1500u);
    // 901 ms stays 99 ms short of the wrap, so this covers the plain case next to the wrapped one
    // above.
    EXPECT_GE(zr::ticks_since(a + 901u, a), 901u);
}

TEST(ticks, follows_the_wall_clock) {
    uint32_t t0 = get_ticktime();
    zr_sleep_ms(200);
    uint32_t dt = zr::ticks_since(get_ticktime(), t0);
    EXPECT_GE(dt, 150u);
    EXPECT_LT(dt, 10000u);
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    // Cutting the milliseconds to 32 bits gives the same modulo 2^32 value as the tick count.
    uint32_t expect = static_cast<uint32_t>(static_cast<uint64_t>(ms));
    // The reference is taken first, so the difference is small. A tick count behind it would wrap
    // to nearly 2^32 and fail.
    EXPECT_LT(zr::ticks_since(get_ticktime(), expect), 1000u);
}
