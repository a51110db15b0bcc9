// Shared words of the client context. state and is_init are read by application threads
// while the worker moves them, so every access is atomic. The application's threads set the
// state through state_set (init, stop); the link's steps move it through
// state_move_unless_closed, so a step that ends after a stop never undoes the stop's mark.
// The words are plain int32_t fields of the C record, so they are reached through the
// compiler's __atomic builtins (every libc++ an Android NDK ships lacks std::atomic_ref before
// LLVM 19); an aligned 32-bit word is lock-free on every ABI the library is built for.
#pragma once

#include <cstdint>

#include "zr_gnss_ntrip.h"

namespace zr {

static_assert(__atomic_always_lock_free(sizeof(int32_t), 0),
              "the context's shared words must be lock-free");

inline int32_t state_get(const ntrip_client *client) {
    return __atomic_load_n(&client->state, __ATOMIC_ACQUIRE);
}

inline void state_set(ntrip_client *client, int32_t state) {
    __atomic_store_n(&client->state, state, __ATOMIC_RELEASE);
}

// A move made by the worker that the stop must win: the state changes only while the client
// is not closed (the stop's NTRIP_STATE_CLOSED is never overwritten). True when it moved.
inline bool state_move_unless_closed(ntrip_client *client, int32_t state) {
    int32_t now = __atomic_load_n(&client->state, __ATOMIC_ACQUIRE);
    while (now < NTRIP_STATE_CLOSED) {
        if (__atomic_compare_exchange_n(&client->state, &now, state, /*weak=*/true,
                                        __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
            return true;
    }
    return false;
}

inline bool is_init_get(const ntrip_client *client) {
    return __atomic_load_n(&client->is_init, __ATOMIC_ACQUIRE) != 0;
}

inline void is_init_set(ntrip_client *client, bool value) {
    __atomic_store_n(&client->is_init, value ? 1 : 0, __ATOMIC_RELEASE);
}

}  // namespace zr
