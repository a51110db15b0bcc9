#include "link/link_record.h"

#include <pthread.h>

namespace zr {

namespace {

ntrip_client the_client = [] {
    ntrip_client c{};
    c.sk = NTRIP_NO_SOCKET;
    return c;
}();
link_record the_record;

// The records of contexts of the application's own: few, since an application drives one or
// two of its own at most; each use stamps its record, so that the one used longest ago gives
// way to a context that has none.
constexpr size_t own_record_count = 4;

struct own_record {
    const ntrip_client *owner = nullptr;  // null: free
    uint64_t used = 0;
    link_record record;
};

pthread_mutex_t own_lock = PTHREAD_MUTEX_INITIALIZER;
own_record own_records[own_record_count];
uint64_t uses = 0;

// Clears a record for a new owner (the wake is never armed on these records).
void clear_for(own_record &r, const ntrip_client *owner) {
    r.owner = owner;
    r.record.start_sk = NTRIP_NO_SOCKET;
    r.record.start_announced = true;
    r.record.start.reset();
    r.record.report_time.store(0, std::memory_order_relaxed);
    r.record.spaced_before = false;
    r.record.spaced_at = 0;
    r.record.first_correction_due = false;
    r.record.sentence[0] = '\0';
}

// With own_lock held.
link_record *own_record_of(const ntrip_client *client) {
    own_record *oldest = &own_records[0];
    for (own_record &r : own_records) {
        if (r.owner == client) {
            r.used = ++uses;
            return &r.record;
        }
        if (r.owner == nullptr || (oldest->owner != nullptr && r.used < oldest->used)) oldest = &r;
    }
    clear_for(*oldest, client);
    oldest->used = ++uses;
    return &oldest->record;
}

}  // namespace

ntrip_client *library_client() { return &the_client; }

link_record &library_record() { return the_record; }

bool is_library_client(const ntrip_client *client) { return client == &the_client; }

bool link_wake_arm() {
    the_record.spaced_before = false;
    return stop_wake_open(the_record.wake);
}

void link_wake_signal() { stop_wake_signal(the_record.wake); }

void link_wake_disarm() { stop_wake_close(the_record.wake); }

int link_wake_fd(const ntrip_client *client) {
    return is_library_client(client) ? stop_wake_fd(the_record.wake) : -1;
}

bool link_pause(const ntrip_client *client, int32_t milliseconds) {
    return stop_wake_pause(link_wake_fd(client), milliseconds);
}

record_held::record_held(const ntrip_client *client) : locked_(!is_library_client(client)) {
    if (!locked_) {
        record_ = &the_record;
        return;
    }
    pthread_mutex_lock(&own_lock);
    record_ = own_record_of(client);
}

record_held::~record_held() {
    if (locked_) pthread_mutex_unlock(&own_lock);
}

}  // namespace zr
