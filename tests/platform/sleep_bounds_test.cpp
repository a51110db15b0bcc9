// Sleeping for a duration of 0 or less returns at once, down to the smallest 32-bit count;
// a positive duration is slept whole.
// Each sleep runs on a thread of its own; one still asleep after a generous bound is woken
// by a signal (select gives up on it), so a wrong sleep fails the test instead of hanging.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "zr_platform.h"

namespace {

using namespace std::chrono_literals;

struct sleep_case {
    const char *name;
    bool seconds;  // zr_sleep_s, else zr_sleep_ms
    int32_t duration;
};

struct sleeper {
    const sleep_case *c;
    std::atomic<bool> done{false};
};

void *run_sleep(void *arg) {
    auto *s = static_cast<sleeper *>(arg);
    if (s->c->seconds) zr_sleep_s(s->c->duration);
    else zr_sleep_ms(s->c->duration);
    s->done.store(true);
    return nullptr;
}

void on_wake(int) {}

class sleep_bounds : public ::testing::TestWithParam<sleep_case> {};

TEST_P(sleep_bounds, returns_at_once) {
    struct sigaction wake {};
    wake.sa_handler = &on_wake;  // no SA_RESTART: the sleep's select is cut short
    sigemptyset(&wake.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &wake, nullptr), 0);

    sleeper s;
    s.c = &GetParam();
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, &run_sleep, &s), 0);
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (!s.done.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    const bool returned = s.done.load();
    while (!s.done.load()) {
        pthread_kill(thread, SIGUSR1);
        std::this_thread::sleep_for(10ms);
    }
    pthread_join(thread, nullptr);
    EXPECT_TRUE(returned) << s.c->name << ": still asleep after 2 s";
}

const sleep_case sleep_cases[] = {
    {"ms_zero", false, 0},
    {"ms_minus_one", false, -1},
    {"ms_first_to_overflow", false, -2147484},
    {"ms_int32_min", false, INT32_MIN},
    {"s_minus_one", true, -1},
    {"s_int32_min", true, INT32_MIN},
};

INSTANTIATE_TEST_SUITE_P(sleep, sleep_bounds, ::testing::ValuesIn(sleep_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// A sleep of a second or more splits its count into whole seconds and the microseconds of
// the rest: it lasts the count, neither less (a microsecond count of a million or more is
// refused at once by some C libraries' select) nor a second more (others carry it over into
// seconds). The upper bound leaves a loaded machine half the count, at least 500 ms.
class sleep_length : public ::testing::TestWithParam<sleep_case> {};

TEST_P(sleep_length, lasts_its_duration) {
    const sleep_case &c = GetParam();
    const auto begun = std::chrono::steady_clock::now();
    if (c.seconds) zr_sleep_s(c.duration);
    else zr_sleep_ms(c.duration);
    const auto slept = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - begun);
    const int64_t wanted = c.seconds ? int64_t{c.duration} * 1000 : c.duration;
    EXPECT_GE(slept.count(), wanted - 1) << c.name;
    EXPECT_LT(slept.count(), wanted + std::max<int64_t>(500, wanted / 2)) << c.name;
}

const sleep_case length_cases[] = {
    {"ms_one", false, 1},     {"ms_999", false, 999}, {"ms_one_second", false, 1000},
    {"ms_1999", false, 1999}, {"s_one", true, 1},
};

INSTANTIATE_TEST_SUITE_P(sleep, sleep_length, ::testing::ValuesIn(length_cases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
