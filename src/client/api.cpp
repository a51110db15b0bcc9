// The application interface: every call but the consent itself is gated by the user's
// consent to the privacy terms. The client's life behind it is in client/lifecycle.cpp.
#include <atomic>
#include <cstring>

#include "client/client.h"
#include "client/log_sites.h"
#include "client/settings.h"
#include "crypto/cipher_key.h"
#include "link/events.h"
#include "zr_ntrip.h"

using namespace zr;

/* see zr_ntrip.h */
void zr_ntrip_setUserAgreePrivacy(int32_t agree) { consent_store(agree); }

/* see zr_ntrip.h */
int32_t zr_ntrip_start(const ntrip_settings *settings, zr_ntrip_callback callback) {
    if (!consent_given()) return ZR_NTRIP_ERR_NO_CONSENT;
    const run_phase phase = client_phase().load();
    if (phase != phase_stopped && phase != phase_joining) {
        log_emit(&client_log::already_start);
        return ZR_NTRIP_NOTHING_TO_DO;
    }
    if (callback == nullptr) {
        log_emit(client_log::start_fail_callback);
        return ZR_NTRIP_ERR_CALLBACK;
    }
    if (settings == nullptr) {
        log_emit(client_log::start_fail_settings);
        return ZR_NTRIP_ERR_SETTINGS;
    }
    if (settings_wrong(settings)) {
        log_emit(client_log::start_fail_wrong);
        return ZR_NTRIP_ERR_SETTINGS_WRONG;
    }
    // The test above only keeps the order of the answers; this step decides: of two starts
    // at once, one takes the phase and the other is "already started".
    switch (client_start(settings, callback, &client_log::start_success, true)) {
    case start_result::started: return ZR_NTRIP_OK;
    case start_result::busy: log_emit(&client_log::already_start); return ZR_NTRIP_NOTHING_TO_DO;
    case start_result::no_consent: return ZR_NTRIP_ERR_NO_CONSENT;
    case start_result::no_worker: break;
    }
    // A client without a worker would never connect: report the start as failed.
    log_emit(client_log::start_fail_thread);
    return ZR_NTRIP_ERR_THREAD;
}

/* see zr_ntrip.h */
int32_t zr_ntrip_stop(void) {
    if (!consent_given()) return ZR_NTRIP_ERR_NO_CONSENT;
    switch (client_stop(true, &client_log::stop)) {
    case stop_result::stopped:
    case stop_result::deferred: return ZR_NTRIP_OK;
    case stop_result::on_worker:
        log_emit(client_log::stop_on_worker);
        return ZR_NTRIP_NOTHING_TO_DO;
    case stop_result::not_started: break;
    }
    log_emit(&client_log::already_stop);
    return ZR_NTRIP_NOTHING_TO_DO;
}

/* see zr_ntrip.h */
int32_t zr_ntrip_send_nmea(const char *gga) {
    if (!consent_given()) return ZR_NTRIP_ERR_NO_CONSENT;
    log_emit(&client_log::send_nmea, gga != nullptr ? gga : "(null)");
    return zr_ntrip_update_gga(gga);
}

/* see zr_ntrip.h */
int32_t zr_ntrip_get_ConnectState(void) {
    if (!consent_given()) return ZR_NTRIP_ERR_NO_CONSENT;
    return zr_ntrip_ConnectState();
}

/* see zr_ntrip.h */
int32_t zr_ntrip_start_log(int32_t level, zr_log_callback callback) {
    if (!consent_given()) return ZR_NTRIP_ERR_NO_CONSENT;
    return zr_ntrip_log_start(static_cast<uint32_t>(level), callback);
}

/* see zr_ntrip.h */
int32_t zr_ntrip_stop_log(void) {
    if (!consent_given()) return ZR_NTRIP_ERR_NO_CONSENT;
    zr_ntrip_log_stop();
    return ZR_NTRIP_OK;
}

/* see zr_ntrip.h */
void zr_ntrip_get_version(char *buffer) {
    if (buffer == nullptr) return;
    if (!consent_given()) {
        static constexpr char need[] = "Need setUserAgreePrivacy! ";
        std::memcpy(buffer, need, sizeof need);
        return;
    }
    zr_get_sdk_version(buffer);
}

/* see zr_ntrip.h */
int32_t zr_ntrip_set_cipher_key(const unsigned char key[16]) {
    if (key == nullptr) return ZR_NTRIP_ERR_NULL_KEY;
    // A worker reads the key at every login and frame: it changes only while none exists.
    return cipher_key_store(key) ? ZR_NTRIP_OK : ZR_NTRIP_NOTHING_TO_DO;
}

/* see zr_ntrip.h */
int32_t zr_ntrip_set_event_callback(zr_ntrip_event_callback callback) {
    if (!consent_given()) return ZR_NTRIP_ERR_NO_CONSENT;
    event_callback().store(callback, std::memory_order_release);
    return ZR_NTRIP_OK;
}
