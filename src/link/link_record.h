// Each context's link state in one record: the stream start of its login, the time of its
// last position report, the spacing of its logins, the stop wake of its worker, the mark of
// its login's first correction, and its stored position sentence. The library's own client
// has a record of static storage, bound to its context once; a context of the application's
// own is looked up by its address in a few records of their own, the one used longest ago
// giving way to a context that has none.
//
// Who touches what: the worker of the library's client reads and writes its record's link
// state alone, but for the sentence (stored by the application's threads under the context's
// gga_lock) and the stop wake (signalled by the thread that stops the client). The records of
// the application's contexts are touched only while their lock is held (record_held), so a
// record that gives way to another context is never written by two threads at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "link/stream_start.h"
#include "platform/wake.h"
#include "zr_gnss_ntrip.h"

namespace zr {

// Room for 511 characters and the terminating zero.
inline constexpr size_t gga_capacity = 512;

struct link_record {
    // The stream start of the context's current login, on the socket it was made on.
    int32_t start_sk = NTRIP_NO_SOCKET;
    bool start_announced = true;  // a receive has learnt of that login
    stream_start_filter start;
    // get_ticktime() of the last successful report; 0 at first and after every reconnection.
    std::atomic<uint32_t> report_time{0};
    // The spacing of logins: the monotonic millisecond of the last one since the wake was
    // armed, once there was one.
    bool spaced_before = false;
    int64_t spaced_at = 0;
    // The worker's stop wake (armed for the library's client only).
    stop_wake wake;
    // The login whose first correction is still to come (the worker's: set at the
    // acceptance, cleared by the first delivery).
    bool first_correction_due = false;
    // The stored position sentence, zero-terminated, under the context's gga_lock.
    char sentence[gga_capacity] = {};
};

// Binds the library's own client to the static record: once, before its first step.
void link_record_bind_library(const ntrip_client *client);

// Whether client is the library's own client.
bool is_library_client(const ntrip_client *client);

// The record of client, held for a scope: the library's record as it is, one of the
// application's with the records' lock held (a context without one takes the record used
// longest ago, cleared). client must not be null.
class record_held {
  public:
    explicit record_held(const ntrip_client *client);
    ~record_held();
    record_held(const record_held &) = delete;
    record_held &operator=(const record_held &) = delete;
    link_record &operator*() const { return *record_; }
    link_record *operator->() const { return record_; }

  private:
    link_record *record_;
    bool locked_;
};

// The process's one client context, the library's own (zero-filled, sk NTRIP_NO_SOCKET at
// load), and its record.
ntrip_client *library_client();
link_record &library_record();

// The stop wake of the library's client. Armed by its worker before its first pass (the
// spacing of logins starts over then), signalled by the stop, closed by the worker on its
// way out; false when no descriptor could be made.
bool link_wake_arm();
void link_wake_signal();
void link_wake_disarm();

// The descriptor client's waits watch: the library's armed wake, -1 for any other context.
int link_wake_fd(const ntrip_client *client);

// A pause of client's worker that its stop wake ends: true when the whole pause passed.
bool link_pause(const ntrip_client *client, int32_t milliseconds);

}  // namespace zr
