// Every log line the client core writes: the application interface ("INTERFACE"), the
// client operations, the worker loop and the frame decoder ("NTRIP").
//
// These texts and line numbers are what applications and field logs match, so they are
// kept exactly as they are, the odd spellings ("sucess", "ntirp", "filed") and the numbers
// that follow no order included. Change a text or a number and a filter out there breaks.
#pragma once

#include "link/reasons.h"
#include "platform/log.h"
#include "platform/reasons.h"

namespace zr::client_log {

inline constexpr const char *interface_tag = "INTERFACE";
inline constexpr const char *ntrip_tag = "NTRIP";

// A site whose "%s" always takes the same text: the site and that text together.
struct fixed_text_site {
    log_line<const char *> site;
    const char *text;
};

inline void log_emit(const fixed_text_site &s) { log_emit(&s.site, s.text); }

// A stop made on the worker thread (from a callback) cannot wait for that thread to end.
inline constexpr const char *on_worker_text =
    "called on the worker thread, the client keeps running";

// Application interface.
inline constexpr log_line<> already_start{3, 20, interface_tag, "zr_ntrip already start"};
inline constexpr const char *start_fail = "zr_ntrip_start fail, %s";
inline constexpr fixed_text_site start_fail_callback{{3, 26, interface_tag, start_fail},
                                                     "rtcm_callback is NULL"};
inline constexpr fixed_text_site start_fail_settings{{3, 30, interface_tag, start_fail},
                                                     "ntrip_settings is NULL"};
inline constexpr fixed_text_site start_fail_wrong{{3, 37, interface_tag, start_fail},
                                                  "ntrip_settings is Wrong"};
// The worker thread could not be created: the start is undone and answers -4.
inline constexpr fixed_text_site start_fail_thread{{3, 40, interface_tag, start_fail},
                                                   "create controller thread fail"};
inline constexpr log_line<> start_success{1, 42, interface_tag, "zr_ntrip_start success"};
inline constexpr log_line<> already_stop{3, 49, interface_tag, "zr_ntrip already stop"};
inline constexpr log_line<> stop{1, 54, interface_tag, "zr_ntrip_stop"};
inline constexpr fixed_text_site stop_on_worker{{3, 51, interface_tag, "zr_ntrip_stop fail, %s"},
                                                on_worker_text};
inline constexpr log_line<const char *> send_nmea{1, 60, interface_tag, "zr_ntrip_send_nmea, %s"};

// Client operations.
inline constexpr log_line<> already_init{3, 419, ntrip_tag, "zr_ntrip already init"};
inline constexpr log_line<> init_success{1, 439, ntrip_tag, "zr_ntrip init success"};
inline constexpr log_line<> not_init{3, 452, ntrip_tag, "zr_ntrip not init"};
// zr_ntrip_uninit has cleared a context's settings.
inline constexpr log_line<> context_cleared{1, 469, ntrip_tag, "zr_ntrip_uninit success"};
inline constexpr log_line<> gga_not_init{3, 564, ntrip_tag, "ntrip not init"};
inline constexpr log_line<> gga_not_valid{3, 568, ntrip_tag, "gga not valid"};
inline constexpr log_line<int> gga_too_long{3, 572, ntrip_tag, "gga is too long, size:%d"};
inline constexpr log_line<> rtcm_start{1, 529, ntrip_tag, "zr_base_rtcm_ntrip_start"};
inline constexpr log_line<> rtcm_start_succ{1, 531, ntrip_tag, "zr_base_rtcm_ntrip_start succ!"};
// zr_ntrip_start_rtcm while a worker exists (or a start or stop is under way).
inline constexpr fixed_text_site rtcm_start_busy{
    {3, 527, ntrip_tag, "zr_ntrip_start_rtcm fail, %s"}, "already start"};
// The stop sequence has joined the worker and cleared the library's client.
inline constexpr log_line<int> stop_sequence_done{1, 548, ntrip_tag,
                                                  "zr_base_data_ntrip_uninit sucess, state:%d"};
inline constexpr log_line<> rtcm_stop{1, 552, ntrip_tag, "zr_base_rtcm_ntrip_stop"};
// zr_ntrip_stop_rtcm on the worker thread: refused, as zr_ntrip_stop there.
inline constexpr fixed_text_site rtcm_stop_on_worker{
    {3, 555, ntrip_tag, "zr_ntrip_stop_rtcm fail, %s"}, on_worker_text};

// Worker loop. Three of its lines read as a reason of a step does ("<step> fail, %s"): they
// take that reason's text, so it is written once.
inline constexpr log_line<> worker_start{1, 282, ntrip_tag, "ntrip_client_controller start!"};
inline constexpr log_line<const char *> ready_fail{3, 286, ntrip_tag,
                                                   link_reason::reconnect_ready_fail.format};
inline constexpr log_line<int, const char *> gga_fail{3, 296, ntrip_tag,
                                                      "zr_get_and_send_gga fail, ret:%d, %s"};
inline constexpr log_line<> gga_retry{3, 299, ntrip_tag, "gga not init, retry"};
inline constexpr log_line<const char *> sk_status_fail{3, 307, ntrip_tag,
                                                       link_reason::report_link_fail.format};
inline constexpr log_line<> recv_start{1, 312, ntrip_tag, "ntrip rtcm recv start"};
inline constexpr log_line<int, int> recv_success{1, 327, ntrip_tag,
                                                 "ntrip rtcm recv success, ret:%d, len:%d"};
inline constexpr log_line<int, int> recv_fail{3, 317, ntrip_tag,
                                              "zr_gnss_ntrip_recv fail, ret:%d, len:%d"};
inline constexpr log_line<const char *> reconnect_fail{3, 323, ntrip_tag,
                                                       "zr_gnss_ntrip_reconnect fail, %s"};
inline constexpr log_line<int> worker_out{1, 332, ntrip_tag,
                                          "ntrip_client_controller out, state:%d"};
// The retry policy allows no more logins after the caster's refusals in a row.
inline constexpr log_line<int> gave_up{3, 338, ntrip_tag,
                                       "retry policy give up, login refused %d times"};
inline constexpr log_line<int> close_fail{3, 335, ntrip_tag,
                                          platform_reason::socket_close_fail.format};

// Frame decoder.
inline constexpr log_line<int> frame_input{1, 733, ntrip_tag, "process_enc_rtcm, inputLen:%d"};
inline constexpr log_line<int> frame_length{1, 750, ntrip_tag, "process_enc_rtcm, rtcm_len:%d"};
inline constexpr log_line<> frame_zero_length{3, 752, ntrip_tag,
                                              "process_enc_rtcm fail, rtcm_len not valid"};
inline constexpr log_line<int> frame_done{1, 761, ntrip_tag, "process_enc_rtcm succ, len:%d"};

// Every record above, for the log-line document.
inline constexpr log_row sites[] = {
    {&already_start, nullptr},
    {&start_fail_callback.site, start_fail_callback.text},
    {&start_fail_settings.site, start_fail_settings.text},
    {&start_fail_wrong.site, start_fail_wrong.text},
    {&start_fail_thread.site, start_fail_thread.text},
    {&start_success, nullptr},
    {&already_stop, nullptr},
    {&stop, nullptr},
    {&stop_on_worker.site, stop_on_worker.text},
    {&send_nmea, nullptr},
    {&already_init, nullptr},
    {&init_success, nullptr},
    {&not_init, nullptr},
    {&context_cleared, nullptr},
    {&gga_not_init, nullptr},
    {&gga_not_valid, nullptr},
    {&gga_too_long, nullptr},
    {&rtcm_start, nullptr},
    {&rtcm_start_succ, nullptr},
    {&rtcm_start_busy.site, rtcm_start_busy.text},
    {&stop_sequence_done, nullptr},
    {&rtcm_stop, nullptr},
    {&rtcm_stop_on_worker.site, rtcm_stop_on_worker.text},
    {&worker_start, nullptr},
    {&ready_fail, nullptr},
    {&gga_fail, nullptr},
    {&gga_retry, nullptr},
    {&sk_status_fail, nullptr},
    {&recv_start, nullptr},
    {&recv_success, nullptr},
    {&recv_fail, nullptr},
    {&reconnect_fail, nullptr},
    {&worker_out, nullptr},
    {&gave_up, nullptr},
    {&close_fail, nullptr},
    {&frame_input, nullptr},
    {&frame_length, nullptr},
    {&frame_zero_length, nullptr},
    {&frame_done, nullptr},
};

}  // namespace zr::client_log
