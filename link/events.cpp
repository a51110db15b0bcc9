// The receiver of events and the door that raises them.
#include "link/events.h"

#include "link/context.h"

namespace zr {

std::atomic<zr_ntrip_event_callback> &event_callback() {
    static std::atomic<zr_ntrip_event_callback> callback{nullptr};
    return callback;
}

void event_raise(const ntrip_client *client, int32_t kind, int32_t cause, int32_t code,
                 const char *reason) {
    const zr_ntrip_event_callback callback = event_callback().load(std::memory_order_acquire);
    if (callback == nullptr) return;
    zr_ntrip_event event{};
    event.kind = kind;
    event.state = client != nullptr ? state_get(client) : NTRIP_STATE_IDLE;
    event.cause = cause;
    event.code = code;
    event.reason = reason != nullptr ? reason : "";
    callback(&event);
}

}  // namespace zr
