// Shared words of the client context. state and is_init are read by application threads
// while the worker moves them, so every access is atomic. The application's threads set the
// state through state_set (init, stop); the link's steps move it through
// state_move_unless_closed, so a step that ends after a stop never undoes the stop's mark.
#pragma once

#include <atomic>
#include <cstdint>

#include "zr_gnss_ntrip.h"

namespace zr {

inline int32_t state_get(const ntrip_client *client) {
    return std::atomic_ref<int32_t>(const_cast<int32_t &>(client->state))
        .load(std::memory_order_acquire);
}

inline void state_set(ntrip_client *client, int32_t state) {
    std::atomic_ref<int32_t>(client->state).store(state, std::memory_order_release);
}

// A move made by the worker that the stop must win: the state changes only while the client
// is not closed (the stop's NTRIP_STATE_CLOSED is never overwritten). True when it moved.
inline bool state_move_unless_closed(ntrip_client *client, int32_t state) {
    std::atomic_ref<int32_t> word(client->state);
    int32_t now = word.load(std::memory_order_acquire);
    while (now < NTRIP_STATE_CLOSED) {
        if (word.compare_exchange_weak(now, state, std::memory_order_acq_rel,
                                       std::memory_order_acquire))
            return true;
    }
    return false;
}

inline bool is_init_get(const ntrip_client *client) {
    return std::atomic_ref<int32_t>(const_cast<int32_t &>(client->is_init))
               .load(std::memory_order_acquire) != 0;
}

inline void is_init_set(ntrip_client *client, bool value) {
    std::atomic_ref<int32_t>(client->is_init).store(value ? 1 : 0, std::memory_order_release);
}

}  // namespace zr
