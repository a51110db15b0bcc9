// Every reason text the platform layer writes (the socket layer's error texts).
//
// Like the log lines, these texts reach applications (inside the caster link's reasons and
// the worker's log lines) and are kept exactly as they are.
#pragma once

#include "platform/reason.h"

namespace zr::platform_reason {

inline constexpr reason_format<int> socket_create_fail{
    "zr_sk_init, zr_gnss_ntrip_ready", "create socket fail sk_ret=%d",
    "the socket could not be made; %d: the socket layer's code"};
inline constexpr reason_format<int> socket_close_fail{
    "zr_sk_uninit, and every caster-link step that closes the socket", "close socket fail ret:%d",
    "the close failed (the descriptor is gone all the same); %d: the platform's error number"};

// Every record above, for the log-line document.
inline constexpr const reason_text *reasons[] = {&socket_create_fail, &socket_close_fail};

}  // namespace zr::platform_reason
