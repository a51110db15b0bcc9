// Every log line the caster link writes (tag "NTRIP").
//
// These texts and line numbers are what applications and field logs match, so they are
// kept exactly as they are, the odd spellings and the numbers that follow no order
// included. Change a text or a number and a filter out there breaks.
#pragma once

#include "platform/log.h"

namespace zr::link_log {

inline constexpr const char *tag = "NTRIP";

// Connect and login.
inline constexpr log_line<> icy_ok{1, 191, tag, "recv info: ICY 200 OK"};

// Position reports.
inline constexpr log_line<int> send_succ{1, 238, tag, "zr_sk_send succ, sendBytes: %d"};
inline constexpr log_line<const char *> gga_copied{1, 595, tag, "get last gga str success: %s"};
inline constexpr log_line<> gga_get_failed{3, 597, tag, "get gga str failed"};
inline constexpr log_line<> gga_buff_failed{3, 601, tag, "gga str buff failed"};
inline constexpr log_line<> gga_sent{1, 617, tag, "zr_send_gga success"};

// Supervision.
inline constexpr log_line<> ready_begin{1, 634, tag, "zr_gnss_ntrip_ready begin"};
inline constexpr log_line<int> ready_success{1, 659, tag, "zr_gnss_ntrip_ready success, state:%d"};
inline constexpr log_line<> reconnect_begin{1, 669, tag, "zr_gnss_ntrip_reconnect begin"};
inline constexpr log_line<int> reconnect_success{1, 684, tag,
                                                 "zr_gnss_ntrip_reconnect success, state:%d"};
inline constexpr log_line<> check_begin{1, 711, tag, "zr_check_sk_status begin"};
inline constexpr log_line<const char *> disconnected{3, 716, tag, "socket is disconnected, %s"};
inline constexpr log_line<> sk_connected{1, 724, tag, "sk_status is connect"};

// Every record above, for the log-line document.
inline constexpr log_row sites[] = {
    {&icy_ok, nullptr},          {&send_succ, nullptr},
    {&gga_copied, nullptr},      {&gga_get_failed, nullptr},
    {&gga_buff_failed, nullptr}, {&gga_sent, nullptr},
    {&ready_begin, nullptr},     {&ready_success, nullptr},
    {&reconnect_begin, nullptr}, {&reconnect_success, nullptr},
    {&check_begin, nullptr},     {&disconnected, nullptr},
    {&sk_connected, nullptr},
};

}  // namespace zr::link_log
