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

bool stop_wake_open(stop_wake &wake) {
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return false;
    wake.fd.store(fd);
    return true;
}

void stop_wake_signal(stop_wake &wake) {
    wake.signalling.fetch_add(1);
    const int fd = wake.fd.load();
    if (fd >= 0) {
        // The counter only grows, so the descriptor stays readable: nothing ever reads it.
        const uint64_t one = 1;
        ssize_t n;
        do { n = ::write(fd, &one, sizeof one); } while (n < 0 && errno == EINTR);
    }
    wake.signalling.fetch_sub(1);
}

void stop_wake_close(stop_wake &wake) {
    const int fd = wake.fd.exchange(-1);
    if (fd < 0) return;
    while (wake.signalling.load() != 0) sched_yield();
    ::close(fd);
}

int stop_wake_fd(const stop_wake &wake) { return wake.fd.load(); }

bool stop_wake_pause(int wake_fd, int32_t milliseconds) {
    const int fd = wake_fd;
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

}  // namespace zr
