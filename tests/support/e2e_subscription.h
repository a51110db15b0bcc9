// The subscription that the end-to-end tests and the end-to-end benchmark serve and use: the
// caster's key (the one the build gave the library), mount point, credentials, a position
// sentence, and the settings of a client on 127.0.0.1.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "loopback_caster.h"
#include "zr_ntrip.h"

namespace zr_e2e {

// The key reaches the code as hex (ZR_TEST_CIPHER_KEY_HEX), so no character of it matters.
inline zr_test::cipher_key build_key() {
    zr_test::cipher_key key{};
    const char *hex = ZR_TEST_CIPHER_KEY_HEX;
    for (size_t i = 0; i < key.size(); ++i) {
        const char pair[3] = {hex[2 * i], hex[2 * i + 1], '\0'};
        key[i] = static_cast<uint8_t>(std::strtoul(pair, nullptr, 16));
    }
    return key;
}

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
inline zr_test::caster_config caster_with(std::vector<zr_test::caster_session> sessions) {
    zr_test::caster_config config;
    config.key = build_key();
    config.mountpoint = mountpoint;
    config.user = user;
    config.password = password;
    config.sessions = std::move(sessions);
    return config;
}

}  // namespace zr_e2e
