// Every log line the platform layer writes: the log itself ("NTRIP_LOG") and the socket
// layer's error report ("ZR_SOCKET").
//
// These texts and line numbers are what applications and field logs match, so they are
// kept exactly as they are, the odd spellings and the numbers that follow no order
// included. Change a text or a number and a filter out there breaks.
#pragma once

#include "platform/log.h"

namespace zr::platform_log {

inline constexpr log_line<int> log_start{1, 37, "NTRIP_LOG", "zr_ntrip_log_start, level:%d"};
inline constexpr log_line<> log_stop{1, 44, "NTRIP_LOG", "zr_ntrip_log_stop"};
inline constexpr log_line<const char *, int> socket_error{3, 1147, "ZR_SOCKET",
                                                          "ERROR: %s, errno: %d"};

// Every record above, for the log-line document.
inline constexpr log_row sites[] = {
    {&log_start, nullptr}, {&log_stop, nullptr}, {&socket_error, nullptr}};

}  // namespace zr::platform_log
