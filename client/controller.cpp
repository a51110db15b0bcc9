// The worker thread. Until the full loop is in place it only marks its start and waits,
// in short sleeps, for the client to be closed.
#include "client/client.h"
#include "client/log_sites.h"
#include "link/context.h"

namespace zr {

void *ntrip_client_controller(void *arg) {
    auto *client = static_cast<ntrip_client *>(arg);
    log_emit(&client_log::controller_start);
    int32_t state = state_get(client);
    while (state <= NTRIP_STATE_STREAMING && ntrip_running().load()) {
        zr_sleep_ms(5);
        state = state_get(client);
    }
    log_emit(&client_log::controller_out, state);
    return nullptr;
}

}  // namespace zr
