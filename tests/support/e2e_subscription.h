// The subscription that the end-to-end tests and the end-to-end benchmark serve and use: the
// caster's key (the one the build gave the library), mount point, credentials, a position
// sentence, and the settings of a client on 127.0.0.1.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "build_key.h"
#include "loopback_caster.h"
#include "zr_ntrip.h"

namespace zr_test {

inline constexpr const char *mountpoint = "RTCM3_E2E";
inline constexpr const char *user = "rover7";
inline constexpr const char *password = "s3cret-pass";
inline constexpr const char *gga =
    "$GPGGA,092750.000,5321.6802,N,00630.3372,W,1,8,1.03,61.7,M,55.2,M,,*76\r\n";

inline ntrip_settings settings_for(int32_t port, int32_t interval = 1) {
    ntrip_settings s;
    std::memset(&s, 0, sizeof s);
    std::strcpy(s.url, "127.0.0.1");
    s.port = port;
    std::strcpy(s.mountpoint, mountpoint);
    s.broadcast_interval = interval;
    std::strcpy(s.user, user);
    std::strcpy(s.passwd, password);
    std::strcpy(s.device_id, "dev-e2e");
    std::strcpy(s.device_type, "android-test");
    return s;
}

// A caster that serves this subscription, one session per connection (the last repeats).
inline caster_config caster_with(std::vector<caster_session> sessions) {
    caster_config config;
    config.key = build_key();
    config.mountpoint = mountpoint;
    config.user = user;
    config.password = password;
    config.sessions = std::move(sessions);
    return config;
}

}  // namespace zr_test
