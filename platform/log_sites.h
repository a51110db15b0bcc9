// Every log line the platform layer writes: the log itself ("NTRIP_LOG") and the socket
// layer's error report ("ZR_SOCKET").
#pragma once

#include "platform/log.h"

namespace zr::platform_log {

inline constexpr log_site log_start{1, 37, "NTRIP_LOG", "zr_ntrip_log_start, level:%d"};
inline constexpr log_site log_stop{1, 44, "NTRIP_LOG", "zr_ntrip_log_stop"};
inline constexpr log_site socket_error{3, 1147, "ZR_SOCKET", "ERROR: %s, errno: %d"};

}  // namespace zr::platform_log
