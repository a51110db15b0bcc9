// The retry policy's words and the worker's count of refusals in a row.
#include "client/retry_policy.h"

#include <pthread.h>

#include <atomic>
#include <cstring>

#include "client/client.h"

namespace zr {

namespace {

struct policy {
    int32_t first_pause_ms;
    int32_t max_pause_ms;
    int32_t give_up_after;  // 0: never
};

// The three values change together: the worker reads them only after a failed login, never
// on the stream's path, so a lock is cheap here.
pthread_mutex_t policy_lock = PTHREAD_MUTEX_INITIALIZER;
policy current{ZR_NTRIP_RETRY_FIRST_PAUSE_MS, ZR_NTRIP_RETRY_FIRST_PAUSE_MS, 0};  // under the lock

// Written by the worker (and by the start, before the worker exists), read by any thread.
std::atomic<int32_t> refusals{0};
// The worker's own: a refusal came since the last retry_after_failure.
std::atomic<bool> refused_since_step{false};
// The worker's own: the status line of the last refusal, cut to fit.
char last_refusal[160];

policy policy_now() {
    pthread_mutex_lock(&policy_lock);
    const policy p = current;
    pthread_mutex_unlock(&policy_lock);
    return p;
}

// first doubled `doublings` times, at most longest.
int32_t doubled(int32_t first, int32_t doublings, int32_t longest) {
    int64_t pause = first;
    for (int32_t i = 0; i < doublings && pause < longest; ++i) pause *= 2;
    return static_cast<int32_t>(pause < longest ? pause : longest);
}

}  // namespace

void retry_policy_start() {
    last_refusal[0] = '\0';
    refusals.store(0);
    refused_since_step.store(false);
}

void retry_policy_event(const zr_ntrip_event *event) {
    if (event->kind == ZR_NTRIP_EVENT_CONNECTED) {
        refusals.store(0);
    } else if (event->kind == ZR_NTRIP_EVENT_LOGIN_REFUSED && event->code == 0) {
        // The caster answered, and not with its acceptance. A login that got no answer
        // carries the socket layer's code and is no refusal.
        refusals.fetch_add(1);
        refused_since_step.store(true);
        const size_t n = strnlen(event->reason, sizeof last_refusal - 1);
        std::memcpy(last_refusal, event->reason, n);
        last_refusal[n] = '\0';
    }
}

int32_t retry_refusals_in_a_row() { return refusals.load(); }

const char *retry_last_refusal() { return last_refusal; }

retry_step retry_after_failure(int32_t default_pause_ms) {
    retry_step step{refused_since_step.exchange(false), false, default_pause_ms};
    if (!step.refused) return step;
    const policy p = policy_now();
    const int32_t row = refusals.load();
    if (p.give_up_after > 0 && row >= p.give_up_after) {
        step.give_up = true;
        return step;
    }
    step.pause_ms = doubled(p.first_pause_ms, row - 1, p.max_pause_ms);
    return step;
}

}  // namespace zr

using namespace zr;

/* see zr_ntrip.h */
int32_t zr_ntrip_set_retry_policy(int32_t first_pause_ms, int32_t max_pause_ms,
                                  int32_t give_up_after) {
    if (!consent_given()) return ZR_NTRIP_ERR_NO_CONSENT;
    if (first_pause_ms < ZR_NTRIP_RETRY_FIRST_PAUSE_MS ||
        first_pause_ms > ZR_NTRIP_RETRY_LONGEST_PAUSE_MS || max_pause_ms < first_pause_ms ||
        max_pause_ms > ZR_NTRIP_RETRY_LONGEST_PAUSE_MS || give_up_after < 0)
        return ZR_NTRIP_ERR_RETRY_POLICY;
    pthread_mutex_lock(&policy_lock);
    current = policy{first_pause_ms, max_pause_ms, give_up_after};
    pthread_mutex_unlock(&policy_lock);
    return ZR_NTRIP_OK;
}
