// The application interface: every call but the consent itself is gated by the user's
// consent to the privacy terms.
#include <atomic>
#include <cstring>

#include "client/client.h"
#include "client/log_sites.h"
#include "crypto/cipher_key.h"
#include "zr_ntrip.h"

namespace {

// Written by zr_ntrip_setUserAgreePrivacy, read by every gated call, on any thread.
std::atomic<int32_t> user_agree_privacy{0};

bool consent() { return user_agree_privacy.load(std::memory_order_acquire) != 0; }

bool settings_wrong(const ntrip_settings *s) {
    return s->url[0] == '\0' || s->mountpoint[0] == '\0' || s->user[0] == '\0' ||
           s->passwd[0] == '\0' || s->device_id[0] == '\0' || s->device_type[0] == '\0' ||
           s->port == 0;
}

}  // namespace

using namespace zr;

/* see zr_ntrip.h */
void zr_ntrip_setUserAgreePrivacy(int32_t agree) {
    user_agree_privacy.store(agree, std::memory_order_release);
}

/* see zr_ntrip.h */
int32_t zr_ntrip_start(const ntrip_settings *settings, zr_ntrip_callback callback) {
    if (!consent()) return -1;
    if (ntrip_started().load()) {
        log_emit(&client_log::already_start);
        return 0;
    }
    if (callback == nullptr) {
        log_emit(&client_log::start_fail_callback, "rtcm_callback is NULL");
        return -1;
    }
    if (settings == nullptr) {
        log_emit(&client_log::start_fail_settings, "ntrip_settings is NULL");
        return -2;
    }
    if (settings_wrong(settings)) {
        log_emit(&client_log::start_fail_wrong, "ntrip_settings is Wrong");
        return -3;
    }
    ntrip_started().store(true);
    if (zr_ntrip_start_rtcm(settings, callback) != 1) {
        // A client without a worker would never connect: report the start as failed.
        ntrip_started().store(false);
        log_emit(&client_log::start_fail_thread, "create controller thread fail");
        return ZR_NTRIP_ERR_THREAD;
    }
    log_emit(&client_log::start_success);
    return 1;
}

/* see zr_ntrip.h */
int32_t zr_ntrip_stop(void) {
    if (!consent()) return -1;
    if (!ntrip_started().load()) {
        log_emit(&client_log::already_stop);
        return 0;
    }
    ntrip_started().store(false);
    log_emit(&client_log::stop);
    return zr_ntrip_stop_rtcm();
}

/* see zr_ntrip.h */
int32_t zr_ntrip_send_nmea(const char *gga) {
    if (!consent()) return -1;
    log_emit(&client_log::send_nmea, gga != nullptr ? gga : "(null)");
    return zr_ntrip_update_gga(gga);
}

/* see zr_ntrip.h */
int32_t zr_ntrip_get_ConnectState(void) {
    if (!consent()) return -1;
    return zr_ntrip_ConnectState();
}

/* see zr_ntrip.h */
int32_t zr_ntrip_start_log(int32_t level, zr_log_callback callback) {
    if (!consent()) return -1;
    return zr_ntrip_log_start(static_cast<uint32_t>(level), callback);
}

/* see zr_ntrip.h */
int32_t zr_ntrip_stop_log(void) {
    if (!consent()) return -1;
    zr_ntrip_log_stop();
    return 1;
}

/* see zr_ntrip.h */
void zr_ntrip_get_version(char *buffer) {
    if (buffer == nullptr) return;
    if (!consent()) {
        static constexpr char need[] = "Need setUserAgreePrivacy! ";
        std::memcpy(buffer, need, sizeof need);
        return;
    }
    zr_get_sdk_version(buffer);
}

/* see zr_ntrip.h */
int32_t zr_ntrip_set_cipher_key(const unsigned char key[16]) {
    if (key == nullptr) return -1;
    // A running client reads the key at every login and frame; it changes only between runs.
    if (ntrip_started().load()) return 0;
    cipher_key_store(key);
    return 1;
}
