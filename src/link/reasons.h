// Every reason text the caster link writes into a caller's reason buffer, by the step that
// answers it. The worker writes them into its log lines ("286 [NTRIP] zr_gnss_ntrip_ready
// fail, zr_gnss_ntrip_authenticate filed, recv ..."), so like the log lines they are what
// applications and field logs match: kept exactly as they are, the odd spellings ("ntirp",
// "filed") included.
#pragma once

#include "platform/reason.h"

namespace zr::link_reason {

// zr_gnss_ntrip_connect.
inline constexpr const char *connect = "zr_gnss_ntrip_connect";
inline constexpr reason_format<> connect_null{connect, "ntrip is NULL"};
inline constexpr reason_format<> connect_no_url{connect, "url is NULL", "the url field is empty"};
inline constexpr reason_format<> host_not_found{connect, "get host err.",
                                                "the host lookup found nothing"};
inline constexpr reason_format<> host_no_address{connect, "host h_addr NULL.",
                                                 "the lookup's result holds no address"};
inline constexpr reason_format<int> connect_fail{
    connect, "connect socket server fail sk_ret=%d",
    "the TCP connect failed; %d: the socket layer's code"};

// zr_gnss_ntrip_authenticate, in the order tested.
inline constexpr const char *authenticate = "zr_gnss_ntrip_authenticate";
inline constexpr reason_format<> authenticate_null{authenticate, "ntirp is null"};
inline constexpr reason_format<> not_connected{authenticate, "ntrip is not connected",
                                               "state NTRIP_STATE_INIT or below: nothing is sent"};
inline constexpr const char *field_empty = "the field is empty (the first empty one of these)";
inline constexpr reason_format<> mountpoint_empty{authenticate, "mountpoint is null", field_empty};
inline constexpr reason_format<> user_empty{authenticate, "user is null", field_empty};
inline constexpr reason_format<> passwd_empty{authenticate, "passwd is null", field_empty};
inline constexpr reason_format<> device_id_empty{authenticate, "device_id is null", field_empty};
inline constexpr reason_format<> device_type_empty{authenticate, "device_type is null",
                                                   field_empty};
inline constexpr reason_format<int> encrypt_fail{
    authenticate, "passwd encrypt fail, len:%d",
    "the cipher gave no ciphertext of the password; %d: its result"};
inline constexpr reason_format<int> encode_fail{
    authenticate, "base64 encode fail, len:%d",
    "the credential could not be encoded; %d: the token's length"};
inline constexpr reason_format<int> request_too_long{
    authenticate, "request too long, size:%d",
    "the request would need 512 bytes or more: nothing is sent; %d: its length"};
inline constexpr reason_format<int> request_send_fail{
    authenticate, "ntrip socket and buffer fail ret=%d",
    "sending the request failed; %d: the send's code (35: the send time-out ran out)"};
inline constexpr reason_format<int> answer_recv_fail{
    authenticate, "zr_sk_recv_nb fail ret=%d",
    "no answer; %d: the receive's code (1008 after 10 s of silence, 1009 when the caster "
    "closed)"};
inline constexpr reason_format<int, const char *> answer_refused{
    authenticate, "recv %.*s",
    "the answer lacks \"ICY 200 OK\": the bytes received, up to their first zero byte"};

// zr_get_and_send_gga.
inline constexpr const char *get_and_send = "zr_get_and_send_gga";
inline constexpr reason_format<> report_null{get_and_send,
                                             "zr_get_and_send_gga fail, ntrip is null"};
inline constexpr reason_format<const char *> report_link_fail{
    get_and_send, "zr_check_sk_status fail, %s",
    "ZR_GGA_ERR_LINK; %s: the reason of zr_check_sk_status"};
inline constexpr reason_format<const char *> report_send_fail{
    get_and_send, "zr_gnss_ntrip_send_nmea fail, %s\n",
    "ZR_GGA_ERR_SEND; %s: the reason of zr_gnss_ntrip_send_nmea (the text ends in a line "
    "feed)"};

// zr_gnss_ntrip_send_nmea.
inline constexpr const char *send_nmea = "zr_gnss_ntrip_send_nmea";
inline constexpr reason_format<> send_null{send_nmea, "ntrip is null"};
inline constexpr reason_format<int> send_state_wrong{
    send_nmea, "ntrip state %d is wrong",
    "not NTRIP_STATE_AUTHENTICATED or NTRIP_STATE_STREAMING; %d: the state"};
inline constexpr reason_format<> nmea_null{send_nmea, "nmea is null"};
inline constexpr reason_format<int> nmea_too_long{send_nmea, "nmea is too long, size:%d",
                                                  "512 characters or more; %d: its length"};
inline constexpr reason_format<int> nmea_send_fail{
    send_nmea, "ntrip socket send gga fail ret=%d",
    "the send failed: the socket is closed, state NTRIP_STATE_INIT; %d: the send's code"};

// zr_gnss_ntrip_ready.
inline constexpr const char *ready = "zr_gnss_ntrip_ready";
inline constexpr reason_format<> ready_null{ready, "zr_gnss_ntrip_ready fail, ntrip is null"};
inline constexpr reason_format<> ready_closed{ready, "zr_gnss_ntrip_ready fail, ntrip is closed",
                                              "state NTRIP_STATE_CLOSED, or stopped meanwhile"};
inline constexpr reason_format<const char *> ready_socket_fail{
    ready, "zr_gnss_ntrip_init fail, %s", "%s: the socket's reason (create socket fail ...)"};
inline constexpr reason_format<const char *, int> ready_connect_fail{
    ready, "zr_gnss_ntrip_connect filed, %s, sk:%d",
    "%s: the reason of zr_gnss_ntrip_connect; %d: the handle just closed"};
inline constexpr reason_format<const char *> ready_login_fail{
    ready, "zr_gnss_ntrip_authenticate filed, %s", "%s: the reason of zr_gnss_ntrip_authenticate"};

// zr_gnss_ntrip_reconnect.
inline constexpr const char *reconnect = "zr_gnss_ntrip_reconnect";
inline constexpr reason_format<> reconnect_null{reconnect,
                                                "zr_gnss_ntrip_reconnect fail, ntrip is null"};
inline constexpr reason_format<> reconnect_closed{reconnect,
                                                  "zr_gnss_ntrip_reconnect fail, ntrip is closed",
                                                  "state NTRIP_STATE_CLOSED: nothing changes"};
inline constexpr reason_format<const char *> reconnect_ready_fail{
    reconnect, "zr_gnss_ntrip_ready fail, %s", "%s: the reason of zr_gnss_ntrip_ready"};

// zr_check_sk_status and zr_is_sk_connect.
inline constexpr reason_format<> check_null{"zr_check_sk_status",
                                            "zr_check_sk_status fail, ntrip is null"};
inline constexpr reason_format<int> not_established{
    "zr_is_sk_connect (zr_check_sk_status: in its log line)", "sk_disconnect, state:%d",
    "the socket is not established; %d: the kernel's TCP state"};
inline constexpr reason_format<const char *> check_reconnect_fail{
    "zr_check_sk_status", "socket is disconnected and reconnect fail, %s",
    "%s: the reason of zr_gnss_ntrip_reconnect"};

// Every record above, for the log-line document.
inline constexpr const reason_text *reasons[] = {
    &connect_null,         &connect_no_url,
    &host_not_found,       &host_no_address,
    &connect_fail,         &authenticate_null,
    &not_connected,        &mountpoint_empty,
    &user_empty,           &passwd_empty,
    &device_id_empty,      &device_type_empty,
    &encrypt_fail,         &encode_fail,
    &request_too_long,     &request_send_fail,
    &answer_recv_fail,     &answer_refused,
    &report_null,          &report_link_fail,
    &report_send_fail,     &send_null,
    &send_state_wrong,     &nmea_null,
    &nmea_too_long,        &nmea_send_fail,
    &ready_null,           &ready_closed,
    &ready_socket_fail,    &ready_connect_fail,
    &ready_login_fail,     &reconnect_null,
    &reconnect_closed,     &reconnect_ready_fail,
    &check_null,           &not_established,
    &check_reconnect_fail,
};

}  // namespace zr::link_reason
