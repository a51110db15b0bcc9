// The retry policy: how long the worker waits after the caster refused a login, and when it
// gives up (see zr_ntrip_set_retry_policy). The worker counts the refusals from the events
// it raises; the application sets the policy from any thread.
#pragma once

#include <cstdint>

#include "zr_ntrip.h"

namespace zr {

// The start of the library's client, before its worker exists: no refusal counted.
void retry_policy_start();

// Every event the worker raises: a refusal with the caster's answer counts, an accepted
// login ends the row.
void retry_policy_event(const zr_ntrip_event *event);

// Refusals in a row so far (any thread).
int32_t retry_refusals_in_a_row();

// The caster's status line of the last refusal ("" before one): the worker's own.
const char *retry_last_refusal();

// What follows a failed login attempt.
struct retry_step {
    bool refused;      // the caster refused a login since the last step was taken
    bool give_up;      // the policy allows no more: the worker ends
    int32_t pause_ms;  // otherwise the pause before the next login
};

// On the worker, after a failed attempt: the policy's step after a refusal, otherwise
// default_pause_ms.
retry_step retry_after_failure(int32_t default_pause_ms);

}  // namespace zr
