// The client's statistics: a record of single atomic words that the worker alone writes,
// under a sequence word (odd while an update runs), and a reader copies whole.
#include "client/statistics.h"

#include <sched.h>

#include <atomic>
#include <cstring>
#include <initializer_list>

#include "client/client.h"
#include "client/retry_policy.h"
#include "crypto/rtcm3.h"
#include "link/context.h"
#include "platform/monotonic.h"

namespace zr {

namespace {

static_assert(std::atomic<uint64_t>::is_always_lock_free &&
                  std::atomic<int64_t>::is_always_lock_free,
              "the statistics' words must be lock-free on every ABI");

using counter = std::atomic<uint64_t>;
using moment = std::atomic<int64_t>;  // monotonic_ms; -1: never

struct type_entry {
    std::atomic<uint32_t> type;
    std::atomic<uint32_t> count;
    moment last;
};

struct record {
    // Odd while the worker updates the record.
    std::atomic<uint32_t> sequence;
    std::atomic<int32_t> last_event_kind;
    // -1 (never) until a start's first moments.
    moment last_event{-1};
    moment last_correction{-1};
    moment login_since{-1};             // the accepted login that still runs; -1: none
    std::atomic<int64_t> connected_ms;  // of the logins that ended
    counter bytes_received;
    counter frames_received;
    counter frames_delivered;
    counter bytes_delivered;
    counter deliveries_dropped;
    counter logins;
    counter reconnections;
    counter login_refusals;
    counter links_lost;
    counter rtcm_messages;
    counter rtcm_crc_failures;
    std::atomic<uint32_t> type_count;
    std::atomic<uint32_t> types_untracked;
    type_entry types[ZR_NTRIP_STAT_TYPES];
};

record stats;

// The worker's own: the scanner of the delivered bytes (a message may span frames). A new
// login's stream starts it afresh.
rtcm3_scanner scanner;

constexpr auto relaxed = std::memory_order_relaxed;

// One update of the record by its one writer.
class update {
  public:
    // An increment of its own even if a second writer came (a test feeding the client's
    // decoder on its thread): the word then still ends even, and no reader waits for ever.
    update() {
        stats.sequence.fetch_add(1, relaxed);
        std::atomic_thread_fence(std::memory_order_release);
    }
    ~update() { stats.sequence.fetch_add(1, std::memory_order_release); }
    update(const update &) = delete;
    update &operator=(const update &) = delete;
};

void add(counter &c, uint64_t n) { c.store(c.load(relaxed) + n, relaxed); }

// A login that ran until `now` ends.
void login_ends(int64_t now) {
    const int64_t since = stats.login_since.load(relaxed);
    if (since < 0) return;
    stats.connected_ms.store(stats.connected_ms.load(relaxed) + (now - since), relaxed);
    stats.login_since.store(-1, relaxed);
}

void count_message(const rtcm3_frame *frame, void *now_ms) {
    if (!frame->crc_ok) {
        add(stats.rtcm_crc_failures, 1);
        return;
    }
    add(stats.rtcm_messages, 1);
    const int64_t now = *static_cast<const int64_t *>(now_ms);
    const uint32_t used = stats.type_count.load(relaxed);
    for (uint32_t i = 0; i < used; ++i) {
        type_entry &e = stats.types[i];
        if (e.type.load(relaxed) != frame->type) continue;
        e.count.store(e.count.load(relaxed) + 1, relaxed);
        e.last.store(now, relaxed);
        return;
    }
    if (used == ZR_NTRIP_STAT_TYPES) {
        stats.types_untracked.store(stats.types_untracked.load(relaxed) + 1, relaxed);
        return;
    }
    type_entry &e = stats.types[used];
    e.type.store(frame->type, relaxed);
    e.count.store(1, relaxed);
    e.last.store(now, relaxed);
    stats.type_count.store(used + 1, relaxed);
}

int64_t age(int64_t then, int64_t now) { return then < 0 ? -1 : now - then; }

}  // namespace

void statistics_start() {
    rtcm3_scanner_init(&scanner);
    update u;
    stats.last_event_kind.store(0, relaxed);
    for (moment *m : {&stats.last_event, &stats.last_correction, &stats.login_since})
        m->store(-1, relaxed);
    stats.connected_ms.store(0, relaxed);
    for (counter *c :
         {&stats.bytes_received, &stats.frames_received, &stats.frames_delivered,
          &stats.bytes_delivered, &stats.deliveries_dropped, &stats.logins, &stats.reconnections,
          &stats.login_refusals, &stats.links_lost, &stats.rtcm_messages, &stats.rtcm_crc_failures})
        c->store(0, relaxed);
    stats.type_count.store(0, relaxed);
    stats.types_untracked.store(0, relaxed);
}

void statistics_event(const zr_ntrip_event *event) {
    const int64_t now = monotonic_ms();
    update u;
    // Inside the update: a snapshot's refusals in a row agree with its refusals.
    retry_policy_event(event);
    stats.last_event_kind.store(event->kind, relaxed);
    stats.last_event.store(now, relaxed);
    switch (event->kind) {
    case ZR_NTRIP_EVENT_CONNECTED:
        if (stats.logins.load(relaxed) > 0) add(stats.reconnections, 1);
        add(stats.logins, 1);
        login_ends(now);
        stats.login_since.store(now, relaxed);
        rtcm3_scanner_init(&scanner);
        break;
    case ZR_NTRIP_EVENT_LOGIN_REFUSED:
        if (event->code == 0) add(stats.login_refusals, 1);
        break;
    case ZR_NTRIP_EVENT_LINK_LOST: add(stats.links_lost, 1); break;
    default: break;
    }
    // A state below the logged-in ones ends the login (a lost link, a failed report).
    if (event->state < NTRIP_STATE_AUTHENTICATED) login_ends(now);
}

void statistics_received(uint32_t count) {
    update u;
    add(stats.bytes_received, count);
}

void statistics_frame(const uint8_t *bytes, uint32_t count, bool delivered) {
    int64_t now = monotonic_ms();
    update u;
    add(stats.frames_received, 1);
    if (!delivered) {
        add(stats.deliveries_dropped, 1);
        return;
    }
    add(stats.frames_delivered, 1);
    add(stats.bytes_delivered, count);
    stats.last_correction.store(now, relaxed);
    rtcm3_scan(&scanner, bytes, count, &count_message, &now);
}

void statistics_worker_end() {
    const int64_t now = monotonic_ms();
    update u;
    login_ends(now);
}

}  // namespace zr

using namespace zr;

/* see zr_ntrip.h */
int32_t zr_ntrip_get_statistics(zr_ntrip_statistics *out, uint32_t size) {
    if (!consent_given()) return ZR_NTRIP_ERR_NO_CONSENT;
    if (out == nullptr || size < sizeof out->size) return ZR_NTRIP_ERR_STATISTICS;
    zr_ntrip_statistics s;
    for (int spins = 0;; ++spins) {
        const uint32_t before = stats.sequence.load(std::memory_order_acquire);
        if ((before & 1u) != 0) {
            if (spins > 64) sched_yield();  // the worker was stopped in the middle of an update
            continue;
        }
        std::memset(&s, 0, sizeof s);
        const int64_t now = monotonic_ms();
        s.last_event_kind = stats.last_event_kind.load(relaxed);
        s.last_event_age_ms = age(stats.last_event.load(relaxed), now);
        s.last_correction_age_ms = age(stats.last_correction.load(relaxed), now);
        const int64_t since = stats.login_since.load(relaxed);
        s.connected_ms = stats.connected_ms.load(relaxed) + (since < 0 ? 0 : now - since);
        s.bytes_received = stats.bytes_received.load(relaxed);
        s.frames_received = stats.frames_received.load(relaxed);
        s.frames_delivered = stats.frames_delivered.load(relaxed);
        s.bytes_delivered = stats.bytes_delivered.load(relaxed);
        s.deliveries_dropped = stats.deliveries_dropped.load(relaxed);
        s.logins = stats.logins.load(relaxed);
        s.reconnections = stats.reconnections.load(relaxed);
        s.login_refusals = stats.login_refusals.load(relaxed);
        s.links_lost = stats.links_lost.load(relaxed);
        s.rtcm_messages = stats.rtcm_messages.load(relaxed);
        s.rtcm_crc_failures = stats.rtcm_crc_failures.load(relaxed);
        s.refusals_in_a_row = retry_refusals_in_a_row();
        uint32_t used = stats.type_count.load(relaxed);
        if (used > ZR_NTRIP_STAT_TYPES) used = ZR_NTRIP_STAT_TYPES;
        s.rtcm_type_count = used;
        s.rtcm_types_untracked = stats.types_untracked.load(relaxed);
        for (uint32_t i = 0; i < used; ++i) {
            s.rtcm_types[i].type = stats.types[i].type.load(relaxed);
            s.rtcm_types[i].count = stats.types[i].count.load(relaxed);
            s.rtcm_types[i].age_ms = age(stats.types[i].last.load(relaxed), now);
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        if (stats.sequence.load(relaxed) == before) break;
    }
    s.state = zr_ntrip_ConnectState();
    const uint32_t n = size < sizeof s ? size : static_cast<uint32_t>(sizeof s);
    s.size = n;
    std::memcpy(out, &s, n);
    return ZR_NTRIP_OK;
}
