// zr_oal_create_thread makes a detached thread for the flag 0 only; every other value gives a
// joinable thread that a later join can wait for. The state is read from the running thread
// itself, so a wrong one shows without joining a detached thread.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "zr_platform.h"

namespace {

using namespace std::chrono_literals;

struct held_thread {
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
};

void *wait_for_release(void *arg) {
    auto *h = static_cast<held_thread *>(arg);
    while (!h->release.load()) std::this_thread::sleep_for(1ms);
    h->finished.store(true);
    return nullptr;
}

struct flag_case {
    const char *name;
    unsigned char joinable;
    int detach_state;
};

class joinable_flag : public ::testing::TestWithParam<flag_case> {};

TEST_P(joinable_flag, gives_the_detach_state) {
    const flag_case &fc = GetParam();
    held_thread h;
    zr_thread_handle thread;
    ASSERT_EQ(
        zr_oal_create_thread(&thread, &wait_for_release, &h, fc.joinable, ZR_THREAD_STACK_SIZE), 1);
    pthread_attr_t attr;
    int state = -1;
    const bool read = pthread_getattr_np(thread, &attr) == 0;
    if (read) {
        pthread_attr_getdetachstate(&attr, &state);
        pthread_attr_destroy(&attr);
    }
    h.release.store(true);
    if (state == PTHREAD_CREATE_JOINABLE) {
        EXPECT_EQ(zr_thread_join(&thread), 0) << "join of the joinable thread";
    } else {
        while (!h.finished.load()) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(5ms);  // a detached thread ends by itself
    }
    ASSERT_TRUE(read) << "the thread's attributes could not be read";
    EXPECT_EQ(state, fc.detach_state)
        << "flag " << static_cast<int>(fc.joinable) << " gave the wrong detach state";
}

const flag_case flag_cases[] = {
    {"zero_detached", 0, PTHREAD_CREATE_DETACHED},
    {"one_joinable", 1, PTHREAD_CREATE_JOINABLE},
    {"two_joinable", 2, PTHREAD_CREATE_JOINABLE},
    {"three_joinable", 3, PTHREAD_CREATE_JOINABLE},
    {"all_bits_joinable", 255, PTHREAD_CREATE_JOINABLE},
};

INSTANTIATE_TEST_SUITE_P(threads, joinable_flag, ::testing::ValuesIn(flag_cases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
