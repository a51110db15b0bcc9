// Every log line the client core writes: the application interface ("INTERFACE"), the
// client operations, the worker loop and the frame decoder ("NTRIP").
//
// These texts and line numbers are what applications and field logs match, so they are
// kept exactly as they are, the odd spellings ("sucess", "ntirp", "filed") and the numbers
// that follow no order included. Change a text or a number and a filter out there breaks.
#pragma once

#include "platform/log.h"

namespace zr::client_log {

inline constexpr const char *interface_tag = "INTERFACE";
inline constexpr const char *ntrip_tag = "NTRIP";

// A site whose "%s" always takes the same text: the site and that text together.
struct fixed_text_site {
    log_site site;
    const char *text;
};

inline void log_emit(const fixed_text_site &s) { log_emit(&s.site, s.text); }

// Application interface.
inline constexpr log_site already_start{3, 20, interface_tag, "zr_ntrip already start"};
inline constexpr fixed_text_site start_fail_callback{
    {3, 26, interface_tag, "zr_ntrip_start fail, %s"}, "rtcm_callback is NULL"};
inline constexpr fixed_text_site start_fail_settings{
    {3, 30, interface_tag, "zr_ntrip_start fail, %s"}, "ntrip_settings is NULL"};
inline constexpr fixed_text_site start_fail_wrong{
    {3, 37, interface_tag, "zr_ntrip_start fail, %s"}, "ntrip_settings is Wrong"};
// The worker thread could not be created: the start is undone and answers -4.
inline constexpr fixed_text_site start_fail_thread{
    {3, 40, interface_tag, "zr_ntrip_start fail, %s"}, "create controller thread fail"};
inline constexpr log_site start_success{1, 42, interface_tag, "zr_ntrip_start success"};
inline constexpr log_site already_stop{3, 49, interface_tag, "zr_ntrip already stop"};
inline constexpr log_site stop{1, 54, interface_tag, "zr_ntrip_stop"};
// A stop made on the worker thread (from a callback) cannot wait for that thread to end.
inline constexpr fixed_text_site stop_on_worker{
    {3, 51, interface_tag, "zr_ntrip_stop fail, %s"},
    "called on the worker thread, the client keeps running"};
inline constexpr log_site send_nmea{1, 60, interface_tag, "zr_ntrip_send_nmea, %s"};

// Client operations.
inline constexpr log_site already_init{3, 419, ntrip_tag, "zr_ntrip already init"};
inline constexpr log_site init_success{1, 439, ntrip_tag, "zr_ntrip init success"};
inline constexpr log_site not_init{3, 452, ntrip_tag, "zr_ntrip not init"};
// zr_ntrip_uninit has cleared a context's settings.
inline constexpr log_site context_cleared{1, 469, ntrip_tag, "zr_ntrip_uninit success"};
inline constexpr log_site gga_not_init{3, 564, ntrip_tag, "ntrip not init"};
inline constexpr log_site gga_not_valid{3, 568, ntrip_tag, "gga not valid"};
inline constexpr log_site gga_too_long{3, 572, ntrip_tag, "gga is too long, size:%d"};
inline constexpr log_site rtcm_start{1, 529, ntrip_tag, "zr_base_rtcm_ntrip_start"};
inline constexpr log_site rtcm_start_succ{1, 531, ntrip_tag, "zr_base_rtcm_ntrip_start succ!"};
// zr_ntrip_start_rtcm while a worker exists (or a start or stop is under way).
inline constexpr fixed_text_site rtcm_start_busy{
    {3, 527, ntrip_tag, "zr_ntrip_start_rtcm fail, %s"}, "already start"};
// The stop sequence has joined the worker and cleared the library's client.
inline constexpr log_site stop_sequence_done{1, 548, ntrip_tag,
                                             "zr_base_data_ntrip_uninit sucess, state:%d"};
inline constexpr log_site rtcm_stop{1, 552, ntrip_tag, "zr_base_rtcm_ntrip_stop"};
// zr_ntrip_stop_rtcm on the worker thread: refused, as zr_ntrip_stop there.
inline constexpr fixed_text_site rtcm_stop_on_worker{
    {3, 555, ntrip_tag, "zr_ntrip_stop_rtcm fail, %s"},
    "called on the worker thread, the client keeps running"};

// Worker loop.
inline constexpr log_site controller_start{1, 282, ntrip_tag, "ntrip_client_controller start!"};
inline constexpr log_site ready_fail{3, 286, ntrip_tag, "zr_gnss_ntrip_ready fail, %s"};
inline constexpr log_site gga_fail{3, 296, ntrip_tag, "zr_get_and_send_gga fail, ret:%d, %s"};
inline constexpr log_site gga_retry{3, 299, ntrip_tag, "gga not init, retry"};
inline constexpr log_site sk_status_fail{3, 307, ntrip_tag, "zr_check_sk_status fail, %s"};
inline constexpr log_site recv_start{1, 312, ntrip_tag, "ntrip rtcm recv start"};
inline constexpr log_site recv_success{1, 327, ntrip_tag, "ntrip rtcm recv success, ret:%d, len:%d"};
inline constexpr log_site recv_fail{3, 317, ntrip_tag, "zr_gnss_ntrip_recv fail, ret:%d, len:%d"};
inline constexpr log_site reconnect_fail{3, 323, ntrip_tag, "zr_gnss_ntrip_reconnect fail, %s"};
inline constexpr log_site controller_out{1, 332, ntrip_tag, "ntrip_client_controller out, state:%d"};
inline constexpr log_site close_fail{3, 335, ntrip_tag, "close socket fail ret:%d"};

// Frame decoder.
inline constexpr log_site frame_input{1, 733, ntrip_tag, "process_enc_rtcm, inputLen:%d"};
inline constexpr log_site frame_length{1, 750, ntrip_tag, "process_enc_rtcm, rtcm_len:%d"};
inline constexpr log_site frame_zero_length{3, 752, ntrip_tag,
                                            "process_enc_rtcm fail, rtcm_len not valid"};
inline constexpr log_site frame_done{1, 761, ntrip_tag, "process_enc_rtcm succ, len:%d"};

}  // namespace zr::client_log
