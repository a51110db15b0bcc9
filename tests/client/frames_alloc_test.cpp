// Nothing is allocated and no lock is taken per chunk or per frame. The decoder is C++
// without operator new, so this program counts the C allocator itself: malloc, calloc and
// realloc are replaced by counting wrappers over glibc's own entry points. The library's
// calls of pthread_mutex_lock are linked to a counting wrapper (--wrap). Built only without
// sanitizers, which bring allocators and lock wrappers of their own.
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <random>

#include "crypto/cipher_key.h"
#include "frames_support.h"

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *p, size_t size);
int __real_pthread_mutex_lock(pthread_mutex_t *m);
}

namespace {
std::atomic<uint64_t> allocations{0};
std::atomic<uint64_t> locks{0};
}  // namespace

extern "C" int __wrap_pthread_mutex_lock(pthread_mutex_t *m) {
    locks.fetch_add(1, std::memory_order_relaxed);
    return __real_pthread_mutex_lock(m);
}

extern "C" void *malloc(size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
extern "C" void *calloc(size_t count, size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
extern "C" void *realloc(void *p, size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}

namespace {

using namespace zr_test;

uint64_t log_lines = 0;
void count_line(const char *, uint32_t) { ++log_lines; }
void ignore_rtcm(const char *, uint32_t) {}

struct alloc_case {
    const char *name;
    bool log_on;
};

void PrintTo(const alloc_case &c, std::ostream *os) { *os << c.name; }

class frames_alloc : public ::testing::TestWithParam<alloc_case> {};

// The client's decoder, fed as its worker feeds it, with a key stored before the worker's
// start: the start copies the key (under its lock), the frames then use that copy.
TEST_P(frames_alloc, stream_of_frames_allocates_nothing_and_takes_no_lock) {
    const key16 key = build_key();
    bytes stream;
    size_t frames = 0;
    for (uint32_t i = 0; stream.size() < 2000000; ++i, ++frames) {
        const sealed f = seal(key, pattern(1 + (i * 37) % 3000, i));
        stream.insert(stream.end(), f.frame.begin(), f.frame.end());
    }
    std::mt19937 rng(7);
    std::vector<size_t> cuts;
    for (size_t at = 0; at < stream.size();) {
        size_t n = std::min<size_t>(std::uniform_int_distribution<size_t>(1, 20480)(rng),
                                    stream.size() - at);
        cuts.push_back(n);
        at += n;
    }
    ASSERT_TRUE(zr::cipher_key_store(key.data()));
    zr::frames_worker_start();
    zr::rtcm_callback().store(&ignore_rtcm);
    if (GetParam().log_on) zr_ntrip_log_start(0, &count_line);
    log_lines = 0;

    const uint64_t before = allocations.load();
    const uint64_t locks_before = locks.load();
    size_t at = 0;
    for (size_t n : cuts) {
        zr::process_enc_rtcm(stream.data() + at, static_cast<int32_t>(n));
        at += n;
    }
    const uint64_t during = allocations.load() - before;
    const uint64_t locks_during = locks.load() - locks_before;

    if (GetParam().log_on) {
        EXPECT_EQ(log_lines, cuts.size() + 2 * frames) << "one line per chunk, two per frame";
        zr_ntrip_log_stop();
    }
    zr::rtcm_callback().store(nullptr);
    EXPECT_EQ(during, 0u) << "allocations over " << frames << " frames in " << cuts.size()
                          << " chunks";
    EXPECT_EQ(locks_during, 0u) << "locks taken over " << frames << " frames in " << cuts.size()
                                << " chunks";
}

INSTANTIATE_TEST_SUITE_P(frames, frames_alloc,
                         ::testing::Values(alloc_case{"log_silent", false},
                                           alloc_case{"log_on", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// The counters themselves work, or a zero above would prove nothing.
TEST(frames_alloc_counter, counts_a_malloc) {
    const uint64_t before = allocations.load();
    void *volatile p = malloc(64);
    free(p);
    EXPECT_EQ(allocations.load() - before, 1u);
}

TEST(frames_alloc_counter, counts_the_lock_of_a_key_copy) {
    uint8_t k[zr::cipher_key_size];
    const uint64_t before = locks.load();
    zr::cipher_key_copy(k);
    EXPECT_EQ(locks.load() - before, 1u) << "the library's lock is not counted";
}

}  // namespace
