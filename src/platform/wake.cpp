#include "platform/wake.h"

#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "platform/monotonic.h"
#include "platform/ticks.h"
#include "zr_platform.h"

namespace zr {

namespace {

// The descriptor lives while the worker runs: the worker opens it before its first pass and
// closes it on its way out. The stop signals it from the application's thread. Every access
// is sequentially consistent: a stop that finds no descriptor yet is seen by the worker's
// loop test, which comes after the opening.
std::atomic<int> wake_fd{-1};
std::atomic<const void *> wake_owner{nullptr};
// Signals in progress; the close waits for them, so a signal never writes to a descriptor
// number that was closed (and perhaps reused) under it.
std::atomic<int> signalling{0};

// The last spaced step of this arming (the worker's own: written and read by it alone).
bool spaced_before = false;
int64_t spaced_at = 0;  // monotonic milliseconds

}  // namespace

bool stop_wake_open(const void *owner) {
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return false;
    spaced_before = false;
    wake_owner.store(owner);
    wake_fd.store(fd);
    return true;
}

void stop_wake_signal() {
    signalling.fetch_add(1);
    const int fd = wake_fd.load();
    if (fd >= 0) {
        // The counter only grows, so the descriptor stays readable: nothing ever reads it.
        const uint64_t one = 1;
        ssize_t n;
        do { n = ::write(fd, &one, sizeof one); } while (n < 0 && errno == EINTR);
    }
    signalling.fetch_sub(1);
}

void stop_wake_close() {
    wake_owner.store(nullptr);
    const int fd = wake_fd.exchange(-1);
    if (fd < 0) return;
    while (signalling.load() != 0) sched_yield();
    ::close(fd);
}

int stop_wake_fd(const void *owner) {
    if (owner == nullptr || wake_owner.load() != owner) return -1;
    return wake_fd.load();
}

bool stop_wake_pause(const void *owner, int32_t milliseconds) {
    const int fd = stop_wake_fd(owner);
    if (fd < 0) {
        zr_sleep_ms(milliseconds);
        return true;
    }
    if (milliseconds <= 0) return true;
    const uint32_t begun = get_ticktime();
    int32_t left = milliseconds;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, left);
        if (ready > 0) return false;
        if (ready == 0 || errno != EINTR) return true;
        // Interrupted: wait out the rest of the pause.
        const uint32_t passed = ticks_since(get_ticktime(), begun);
        if (passed >= static_cast<uint32_t>(milliseconds)) return true;
        left = milliseconds - static_cast<int32_t>(passed);
    }
}

bool wait_until_ns(int stop_fd, int64_t until_ns) {
    for (;;) {
        const int64_t left = until_ns - monotonic_ns();
        if (left <= 0) return true;
        // Waits of more than two seconds go in steps; the nanoseconds of one step fit 32
        // bits, so no 64-bit division is needed (32-bit ARM's C library has no helper for it).
        const int32_t step = left < INT32_MAX ? static_cast<int32_t>(left) : INT32_MAX;
        timespec wait{};
        wait.tv_sec = step / 1000000000;
        wait.tv_nsec = step % 1000000000;
        pollfd p{stop_fd, POLLIN, 0};
        const int ready = ::ppoll(&p, stop_fd >= 0 ? 1 : 0, &wait, nullptr);
        if (ready > 0) return false;
        // A failed wait (other than a signal) sleeps instead, so the time is still kept.
        if (ready < 0 && errno != EINTR) ::nanosleep(&wait, nullptr);
    }
}

int32_t stop_wake_space_left(const void *owner, int32_t spacing_ms) {
    if (stop_wake_fd(owner) < 0 || !spaced_before) return 0;
    const int64_t passed = monotonic_ms() - spaced_at;
    return passed >= spacing_ms ? 0 : static_cast<int32_t>(spacing_ms - passed);
}

bool stop_wake_space(const void *owner, int32_t spacing_ms) {
    if (stop_wake_fd(owner) < 0) return true;
    if (spaced_before) {
        // Measured on the monotonic clock, so that a change of the wall clock neither skips
        // nor stretches the spacing.
        for (;;) {
            const int64_t passed = monotonic_ms() - spaced_at;
            if (passed >= spacing_ms) break;
            if (!stop_wake_pause(owner, static_cast<int32_t>(spacing_ms - passed))) return false;
        }
    }
    spaced_before = true;
    spaced_at = monotonic_ms();
    return true;
}

}  // namespace zr
