// Settings that pass every test of zr_ntrip_start, and the consent for a test's duration.
#pragma once

#include <cstring>

#include "zr_ntrip.h"

namespace zr_test {

inline ntrip_settings good_settings() {
    ntrip_settings s;
    std::memset(&s, 0, sizeof s);
    // Port 9 on loopback: nothing in these tests needs the caster.
    std::strcpy(s.url, "127.0.0.1");
    s.port = 9;
    std::strcpy(s.mountpoint, "MOUNT");
    s.broadcast_interval = 1;
    std::strcpy(s.user, "user");
    std::strcpy(s.passwd, "secret");
    std::strcpy(s.device_id, "device-1");
    std::strcpy(s.device_type, "phone");
    return s;
}

inline void ignore_rtcm(const char *, uint32_t) {}

}  // namespace zr_test
