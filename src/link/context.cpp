// The state's doors and the drop of a link.
#include "link/context.h"

#include "link/caster_socket.h"
#include "link/events.h"

namespace zr {

void state_app_set(ntrip_client *client, const move_row &row) {
    const int32_t before = __atomic_exchange_n(&client->state, row.to, __ATOMIC_ACQ_REL);
    if (before != row.to) move_record(row, before);
}

bool state_worker_advance(ntrip_client *client, const move_row &row) {
    int32_t now = __atomic_load_n(&client->state, __ATOMIC_ACQUIRE);
    while (now < NTRIP_STATE_CLOSED) {
        if (__atomic_compare_exchange_n(&client->state, &now, row.to, /*weak=*/true,
                                        __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
            if (now != row.to) {
                move_record(row, now);
                event_raise(client, ZR_NTRIP_EVENT_STATE_CHANGED);
            }
            return true;
        }
    }
    return false;
}

void link_drop(ntrip_client *client, reason err) {
    caster_socket_close(client, err);
    state_worker_advance(client, state_moves::dropped);
}

}  // namespace zr
