/*
 * libzrntrip caster link: connect and login, position reports, link supervision.
 *
 * These steps run on the client's worker thread; they are exported for applications that
 * drive a context of their own. Boolean results are 1 success, 0 failure.
 *
 * Reason buffers: every step but zr_gnss_ntrip_recv takes an optional text buffer and its
 * capacity in bytes (reason, reason_size). On failure one line saying why is formatted into
 * it, cut to at most reason_size - 1 characters and always zero-terminated; the reasons of
 * inner steps nest inside it. A null reason or a reason_size of 0 writes nothing.
 */
#ifndef ZR_GNSS_NTRIP_H
#define ZR_GNSS_NTRIP_H

#include <stdint.h>

#include "zr_export.h"
#include "zr_ntrip.h"

ZR_BEGIN_DECLS

/* Results of zr_get_and_send_gga. */
#define ZR_GGA_SENT 1
#define ZR_GGA_ERR_EMPTY (-1)   /* no sentence stored */
#define ZR_GGA_ERR_LINK (-2)    /* the connection test (and reconnection) failed */
#define ZR_GGA_ERR_SEND (-3)    /* the send failed: socket closed, state NTRIP_STATE_INIT */

/* Resolves url (IPv4) and connects client->sk; state NTRIP_STATE_CONNECTED on success. */
ZR_API int32_t zr_gnss_ntrip_connect(ntrip_client *client, char *reason, uint32_t reason_size);

/* Sends the request with the encrypted credential and waits 10 s for "ICY 200 OK"; state
 * NTRIP_STATE_AUTHENTICATED on success. Needs a state above NTRIP_STATE_INIT. */
ZR_API int32_t zr_gnss_ntrip_authenticate(ntrip_client *client, char *reason,
                                          uint32_t reason_size);

/* Logged in already (state 3 or 4), or a new socket, connect and login. */
ZR_API int32_t zr_gnss_ntrip_ready(ntrip_client *client, char *reason, uint32_t reason_size);

/* State NTRIP_STATE_INIT, report time cleared, then zr_gnss_ntrip_ready. Fails at once when
 * the client is closed. The caller closes the old socket first. */
ZR_API int32_t zr_gnss_ntrip_reconnect(ntrip_client *client, char *reason, uint32_t reason_size);

/* 1 when client->sk is established, else closes it and reconnects. */
ZR_API int32_t zr_check_sk_status(ntrip_client *client, char *reason, uint32_t reason_size);

/* 1 when the socket sk is established; no close, no log line. */
ZR_API int32_t zr_is_sk_connect(int32_t sk, char *reason, uint32_t reason_size);

/* One bounded wait and receive of stream bytes (broadcast_interval + 2 seconds) while
 * streaming; -1 with *received 0 in any other state, else the zr_sk_recv_nb code. */
ZR_API int32_t zr_gnss_ntrip_recv(ntrip_client *client, char *buf, int32_t size,
                                  int32_t *received);

/* Sends the stored GGA sentence: ZR_GGA_SENT or a ZR_GGA_ERR_ code. */
ZR_API int32_t zr_get_and_send_gga(ntrip_client *client, char *reason, uint32_t reason_size);

/* Sends one sentence (shorter than 512 characters) on the logged-in link; state
 * NTRIP_STATE_STREAMING on success, socket closed and NTRIP_STATE_INIT when the send fails. */
ZR_API int32_t zr_gnss_ntrip_send_nmea(ntrip_client *client, const char *nmea, char *reason,
                                       uint32_t reason_size);

ZR_END_DECLS

#endif /* ZR_GNSS_NTRIP_H */
