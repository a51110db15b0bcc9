// The stop wake: one descriptor, armed for the library's client while its worker runs, that
// every wait of the worker watches beside its socket. The stop signals it after marking the
// client closed, so a connect, a login answer, a receive or a pause in progress ends at once
// instead of running out its time. The signal stays up until the descriptor is closed, so a
// wait that begins after the stop ends at once as well.
//
// A wake that is not armed (an application's own context, or any context while no client
// runs) gives no descriptor: the waits watch their socket alone, as a plain wait would.
#pragma once

#include <atomic>
#include <cstdint>

namespace zr {

// One wake; its owner (the client's link record) keeps it.
struct stop_wake {
    // The descriptor while armed, else -1. Every access is sequentially consistent: a stop
    // that finds no descriptor yet is seen by the worker's loop test, which comes after the
    // arming.
    std::atomic<int> fd{-1};
    // Signals in progress; the close waits for them, so a signal never writes to a descriptor
    // number that was closed (and perhaps reused) under it.
    std::atomic<int> signalling{0};
};

// Arms the wake: the worker, before its first pass. False when no descriptor could be made:
// the worker's waits then watch their sockets alone and a stop waits for them.
bool stop_wake_open(stop_wake &wake);

// Wakes every wait on the wake, now and later: the stop, after marking the client closed.
// Without an armed wake it does nothing (the worker's loop test sees the mark).
void stop_wake_signal(stop_wake &wake);

// Closes the descriptor: the worker, on its way out. Waits for a signal in progress.
void stop_wake_close(stop_wake &wake);

// The descriptor to watch: -1 unless the wake is armed.
int stop_wake_fd(const stop_wake &wake);

// Sleeps `milliseconds` (zr_sleep_ms), ended early when wake_fd (-1: none) becomes readable.
// True when the whole pause passed, false when the wake cut it short.
bool stop_wake_pause(int wake_fd, int32_t milliseconds);

// Waits until `until_ns` on the monotonic clock (monotonic_ns), ended early when stop_fd
// (-1: none) becomes readable: true when the time came (at once when it has passed), false
// when the wake cut the wait short. Any thread.
bool wait_until_ns(int stop_fd, int64_t until_ns);

}  // namespace zr
