// The stop wake: one descriptor, armed for the library's client while its worker runs, that
// every wait of the worker watches beside its socket. The stop signals it after marking the
// client closed, so a connect, a login answer, a receive or a pause in progress ends at once
// instead of running out its time. The signal stays up until the descriptor is closed, so a
// wait that begins after the stop ends at once as well.
//
// Waits on a context the wake is not armed for (an application's own context, or any
// context while no client runs) watch their socket alone, as a plain wait would.
#pragma once

#include <cstdint>

namespace zr {

// Arms the wake for `owner`: the worker, before its first pass. False when no descriptor
// could be made: the worker's waits then watch their sockets alone and a stop waits for them.
bool stop_wake_open(const void *owner);

// Wakes every wait of the armed owner, now and later: the stop, after marking the client
// closed. Without an armed wake it does nothing (the worker's loop test sees the mark).
void stop_wake_signal();

// Closes the descriptor: the worker, on its way out. Waits for a signal in progress.
void stop_wake_close();

// The descriptor to watch for `owner`: -1 unless the wake is armed for it.
int stop_wake_fd(const void *owner);

// Sleeps `milliseconds` (zr_sleep_ms), ended early by the wake of `owner`. True when the
// whole pause passed, false when the wake cut it short.
bool stop_wake_pause(const void *owner, int32_t milliseconds);

// Waits until `until_ns` on the monotonic clock (monotonic_ns), ended early when stop_fd
// (-1: none) becomes readable: true when the time came (at once when it has passed), false
// when the wake cut the wait short. Any thread.
bool wait_until_ns(int stop_fd, int64_t until_ns);

// Spaces the armed owner's steps apart: waits until at least `spacing_ms` milliseconds have
// passed since the previous call for this arming (the first call after stop_wake_open passes
// at once), ended early by the wake, then counts this call as the previous one. True when
// the step may go ahead, false when the wake cut the wait short. A context the wake is not
// armed for is not spaced (true at once). Called by the worker only.
bool stop_wake_space(const void *owner, int32_t spacing_ms);

// What stop_wake_space would wait now, in milliseconds: 0 when the step may go ahead at once
// (the first after stop_wake_open, a context the wake is not armed for, or the spacing
// passed). Called by the worker only, before stop_wake_space.
int32_t stop_wake_space_left(const void *owner, int32_t spacing_ms);

}  // namespace zr
