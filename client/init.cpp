// Init and uninit: the settings into a client context and out again.
#include "client/client.h"
#include "client/log_sites.h"
#include "client/settings.h"
#include "link/context.h"
#include "zr_ntrip.h"

using namespace zr;

/* see zr_ntrip.h */
int32_t zr_ntrip_init(ntrip_client *client, const ntrip_settings *settings) {
    if (client == nullptr || settings == nullptr) return 1;
    if (is_init_get(client)) {
        log_emit(&client_log::already_init);
        return 1;
    }
    settings_copy(client, settings);
    // The lock is made once and kept for the context's life: an application thread that
    // has just seen is_init set may be about to take it while another thread stops the
    // client.
    if (client->gga_lock == nullptr) zr_mutex_init(&client->gga_lock);
    state_set(client, NTRIP_STATE_INIT);
    if (client == client_instance()) ntrip_running().store(true);
    is_init_set(client, true);
    log_emit(&client_log::init_success);
    return 1;
}

/* see zr_ntrip.h */
int32_t zr_ntrip_uninit(ntrip_client *client) {
    if (client == nullptr) return 1;
    if (!is_init_get(client)) {
        log_emit(&client_log::not_init);
        return 1;
    }
    is_init_set(client, false);
    settings_clear(client);
    state_set(client, NTRIP_STATE_CLOSED);
    if (client == client_instance()) ntrip_running().store(false);
    // gga_lock stays: see zr_ntrip_init.
    log_emit(&client_log::context_cleared);
    return 1;
}
