// The client context and the client operations beneath the application interface.
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "client/client.h"
#include "client/frames.h"
#include "client/log_sites.h"
#include "link/context.h"
#include "link/gga_store.h"
#include "link/login_hook.h"
#include "platform/wake.h"
#include "zr_ntrip.h"

// The settings record crosses the library boundary byte for byte (from C, and from the
// Java bridge): its layout is fixed.
static_assert(sizeof(ntrip_settings) == 488);
static_assert(offsetof(ntrip_settings, port) == 128);
static_assert(offsetof(ntrip_settings, mountpoint) == 132);
static_assert(offsetof(ntrip_settings, broadcast_interval) == 164);
static_assert(offsetof(ntrip_settings, user) == 168);
static_assert(offsetof(ntrip_settings, passwd) == 200);
static_assert(offsetof(ntrip_settings, device_id) == 232);
static_assert(offsetof(ntrip_settings, device_type) == 360);

namespace zr {

namespace {

ntrip_client the_client = [] {
    ntrip_client c{};
    c.sk = NTRIP_NO_SOCKET;
    return c;
}();
std::atomic<bool> started{false};
std::atomic<bool> running{false};
std::atomic<zr_ntrip_callback> callback{nullptr};

// Written and joined only by the thread that starts and stops the client.
zr_thread_handle controller_thread;
bool controller_created = false;

constexpr char version[] = "2.7.1";
constexpr char revision[] = "1a920a";
constexpr char build_date[] = "20241118";

// Copies a text field up to its zero byte, never past the source array, keeping at most
// N - 1 characters and always terminating.
template <size_t N>
void copy_field(char (&dst)[N], const char (&src)[N]) {
    size_t n = strnlen(src, N - 1);
    std::memcpy(dst, src, n);
    std::memset(dst + n, 0, N - n);
}

}  // namespace

ntrip_client *client_instance() { return &the_client; }
std::atomic<bool> &ntrip_started() { return started; }
std::atomic<bool> &ntrip_running() { return running; }
std::atomic<zr_ntrip_callback> &rtcm_callback() { return callback; }

}  // namespace zr

using namespace zr;

/* see zr_ntrip.h */
int32_t zr_ntrip_init(ntrip_client *client, const ntrip_settings *settings) {
    if (client == nullptr || settings == nullptr) return 1;
    if (is_init_get(client)) {
        log_emit(&client_log::already_init);
        return 1;
    }
    copy_field(client->user, settings->user);
    copy_field(client->passwd, settings->passwd);
    copy_field(client->mountpoint, settings->mountpoint);
    copy_field(client->device_id, settings->device_id);
    copy_field(client->device_type, settings->device_type);
    copy_field(client->url, settings->url);
    client->broadcast_interval = settings->broadcast_interval > 0 ? settings->broadcast_interval : 1;
    client->port = settings->port;
    // The lock is made once and kept for the context's life: an application thread that
    // has just seen is_init set may be about to take it while another thread stops the
    // client.
    if (client->gga_lock == nullptr) zr_mutex_init(&client->gga_lock);
    state_set(client, NTRIP_STATE_INIT);
    if (client == client_instance()) {
        ntrip_running().store(true);
        // The stream of the library's client goes to the frame decoder from its first login
        // on; a context of the application's own never reaches the decoder.
        login_hook_set(client, &frames_begin_stream);
    }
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
    client->port = 0;
    client->broadcast_interval = 1;
    std::memset(client->url, 0, sizeof client->url);
    std::memset(client->mountpoint, 0, sizeof client->mountpoint);
    std::memset(client->user, 0, sizeof client->user);
    std::memset(client->passwd, 0, sizeof client->passwd);
    std::memset(client->device_id, 0, sizeof client->device_id);
    std::memset(client->device_type, 0, sizeof client->device_type);
    state_set(client, NTRIP_STATE_CLOSED);
    if (client == client_instance()) ntrip_running().store(false);
    // gga_lock stays: see zr_ntrip_init.
    log_emit(&client_log::uninit_success);
    return 1;
}

/* see zr_ntrip.h */
int32_t zr_ntrip_update_gga(const char *gga) {
    ntrip_client *client = client_instance();
    if (!is_init_get(client)) {
        log_emit(&client_log::gga_not_init);
        return 0;
    }
    if (gga == nullptr || gga[0] == '\0') {
        log_emit(&client_log::gga_not_valid);
        return -1;
    }
    size_t n = strnlen(gga, gga_capacity);
    if (n >= gga_capacity) {
        // The exact length is logged; only a refused sentence is measured past the store.
        log_emit(&client_log::gga_too_long, static_cast<int>(std::strlen(gga)));
        return -2;
    }
    if (zr_mutex_lock(&client->gga_lock) != 1) return 0;
    std::memcpy(gga_sentence(), gga, n + 1);
    zr_mutex_unlock(&client->gga_lock);
    return 1;
}

/* see zr_ntrip.h */
int32_t zr_ntrip_start_rtcm(const ntrip_settings *settings, zr_ntrip_callback cb) {
    ntrip_client *client = client_instance();
    zr_ntrip_init(client, settings);
    // A frame left half gathered by the previous run must not be completed with this
    // run's bytes; every login of this run drops a half frame as well.
    frames_reset();
    rtcm_callback().store(cb, std::memory_order_release);
    log_emit(&client_log::rtcm_start);
    if (zr_create_thread(&controller_thread, &ntrip_client_controller, client) != 1) {
        controller_created = false;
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
    zr_ntrip_uninit(client);
    log_emit(&client_log::uninit_sucess, state_get(client));
    log_emit(&client_log::rtcm_stop);
    return 1;
}

/* see zr_ntrip.h */
int32_t zr_ntrip_ConnectState(void) {
    return ntrip_running().load() ? state_get(client_instance()) : 0;
}

/* see zr_ntrip.h */
void zr_get_sdk_version(char *buffer) {
    if (buffer == nullptr) return;
    std::snprintf(buffer, ZR_NTRIP_VERSION_SIZE, "zrntrip_%s_%s_%s", version, revision, build_date);
}
