// The start and stop sequences of the library's client: the worker thread is made and
// joined here, and the cipher key is held from the one to the other.
#include "client/client.h"
#include "client/frames.h"
#include "client/log_sites.h"
#include "crypto/cipher_key.h"
#include "link/context.h"
#include "platform/wake.h"
#include "zr_ntrip.h"

namespace zr {
namespace {

// Written and joined only by the thread that starts and stops the client.
zr_thread_handle controller_thread;
bool controller_created = false;

}  // namespace
}  // namespace zr

using namespace zr;

/* see zr_ntrip.h */
int32_t zr_ntrip_start_rtcm(const ntrip_settings *settings, zr_ntrip_callback cb) {
    ntrip_client *client = client_instance();
    zr_ntrip_init(client, settings);
    // A frame left half gathered by the previous run must not be completed with this
    // run's bytes; every login of this run drops a half frame as well.
    frames_reset();
    rtcm_callback().store(cb, std::memory_order_release);
    log_emit(&client_log::rtcm_start);
    // The worker reads the key at every login and frame: it stays as it is until the join.
    cipher_key_hold();
    if (zr_create_thread(&controller_thread, &ntrip_client_controller, client) != 1) {
        controller_created = false;
        cipher_key_release();
        rtcm_callback().store(nullptr, std::memory_order_release);
        zr_ntrip_uninit(client);
        return 0;
    }
    controller_created = true;
    log_emit(&client_log::rtcm_start_succ);
    return 1;
}

/* see zr_ntrip.h */
int32_t zr_ntrip_stop_rtcm(void) {
    ntrip_client *client = client_instance();
    if (is_init_get(client)) {
        state_set(client, NTRIP_STATE_CLOSED);
        ntrip_running().store(false);
    }
    rtcm_callback().store(nullptr, std::memory_order_release);
    // Every wait of the worker ends now, so the join does not wait out a time-out.
    stop_wake_signal();
    if (controller_created) {
        zr_thread_join(&controller_thread);
        controller_created = false;
    }
    cipher_key_release();
    zr_ntrip_uninit(client);
    log_emit(&client_log::stop_sequence_done, state_get(client));
    log_emit(&client_log::rtcm_stop);
    return 1;
}

/* see zr_ntrip.h */
int32_t zr_ntrip_ConnectState(void) {
    return ntrip_running().load() ? state_get(client_instance()) : 0;
}
