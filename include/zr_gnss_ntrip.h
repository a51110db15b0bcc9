/*
 * libzrntrip caster link: connect and login, position reports, link supervision.
 *
 * These steps run on the client's worker thread; they are exported for applications that
 * drive a context of their own (zero-filled, sk = NTRIP_NO_SOCKET, fields and gga_lock set by
 * zr_ntrip_init). Boolean results are 1 success, 0 failure. A null client is refused by
 * every step.
 *
 * Reason buffers: every step but zr_gnss_ntrip_recv takes an optional text buffer and its
 * capacity in bytes, as the pair (reason, reason_size). On failure one line saying why is
 * formatted into it, cut to at most reason_size - 1 characters and always zero-terminated;
 * nothing is written beyond reason_size bytes. A null reason or a reason_size of 0 writes
 * nothing: the result alone tells. The texts, by step and in the order each step tests for
 * them, are the reason table of log-lines.md, installed with the library in its doc folder
 * (share/doc/zrntrip/). A step that calls another formats that step's reason into its own
 * from an inner buffer (zr_gnss_ntrip_ready and zr_gnss_ntrip_reconnect 256 bytes,
 * zr_check_sk_status 128, zr_get_and_send_gga 256), so reasons nest and each level is cut
 * to the buffer it is written into. A reason buffer may hold a text even after a success:
 * a close that failed on the way writes its reason into it.
 *
 * Sockets: the context owns client->sk. A handle is closed here only when it is not
 * NTRIP_NO_SOCKET, and is NTRIP_NO_SOCKET afterwards.
 *
 * Stops: on the library's own started client the waits of these steps (the connect, the
 * caster's answer, the stream receive) also end when the client is stopped; the step then
 * fails with ZR_SK_ERR_STOPPED (1013) as its socket code, and the worker logs nothing for
 * it; a client marked closed sends nothing more (its sends fail with 1013 at once). A stop
 * during the one-second spacing of zr_gnss_ntrip_ready's login ends that wait and fails the
 * step with "zr_gnss_ntrip_ready fail, ntrip is closed", without a socket code. The connect then waits at most the socket's send time-out. On a context of the
 * application's own nothing changes.
 */
#ifndef ZR_GNSS_NTRIP_H
#define ZR_GNSS_NTRIP_H

#include <stdint.h>

#include "zr_export.h"
#include "zr_platform.h"

ZR_BEGIN_DECLS

/* Client states. */
#define NTRIP_STATE_IDLE 0          /* never initialised since load */
#define NTRIP_STATE_INIT 1          /* settings copied, no accepted caster connection */
#define NTRIP_STATE_CONNECTED 2     /* TCP connection to the caster open */
#define NTRIP_STATE_AUTHENTICATED 3 /* the caster answered "ICY 200 OK" */
#define NTRIP_STATE_STREAMING 4     /* a position report went out; corrections flow */
#define NTRIP_STATE_CLOSED 5        /* the client has been stopped */

/* The value of sk while the context holds no socket. */
#define NTRIP_NO_SOCKET (-1)

/*
 * The client context. The library keeps one instance per process (zr_ntrip.h starts and
 * stops it); the caster-link operations below take the address of a context, the library's
 * own or one the application made and filled with zr_ntrip_init. is_init and state are shared
 * between threads: the library reads and writes them only atomically, and a caller must not
 * write them while a client runs. A context made by the caller starts zero-filled with sk set
 * to NTRIP_NO_SOCKET.
 *
 * Each context has its own link state inside the library (its stored position sentence,
 * under its gga_lock, the time of its last report, the first stream bytes of its login): the
 * library's own client and up to four contexts of the application's own at once (a fifth
 * takes over the state of the one used longest ago). zr_ntrip_update_gga stores the library's
 * client's sentence; a context of the application's own reports only a sentence stored for
 * it, so an application driving one sends its positions with zr_gnss_ntrip_send_nmea.
 *
 * gga_lock is created by the first zr_ntrip_init of a context; the library never destroys
 * it. A caller that discards a context of its own releases it with
 * zr_mutex_destroy(&client->gga_lock).
 */
typedef struct ntrip_client {
    int32_t is_init;            /* the context holds a copy of the settings */
    int32_t state;              /* one of the NTRIP_STATE_ values */
    int32_t broadcast_interval; /* seconds, at least 1 once initialised */
    char url[128];
    int32_t port;
    char mountpoint[32];
    char user[32];
    char passwd[32];
    char device_id[128];
    char device_type[128];
    int32_t sk;               /* caster socket, or NTRIP_NO_SOCKET */
    zr_mutex_handle gga_lock; /* guards the stored position sentence */
} ntrip_client;

/* Results of zr_get_and_send_gga. */
#define ZR_GGA_SENT 1
#define ZR_GGA_ERR_EMPTY (-1) /* no sentence stored (also: no client) */
#define ZR_GGA_ERR_LINK (-2)  /* the connection test (and reconnection) failed */
#define ZR_GGA_ERR_SEND (-3)  /* the send failed: socket closed, state NTRIP_STATE_INIT */

/*
 * Resolves client->url (host name or dotted IPv4 address; IPv4 only) and connects
 * client->sk, which MUST be a socket just made by zr_sk_init, to the low 16 bits of
 * client->port. State NTRIP_STATE_CONNECTED on success, unchanged on failure; the socket is
 * never closed here. Reasons: the zr_gnss_ntrip_connect rows of the reason table.
 */
ZR_API int32_t zr_gnss_ntrip_connect(ntrip_client *client, char *reason, uint32_t reason_size);

/*
 * In state NTRIP_STATE_CONNECTED or above, with mountpoint, user, passwd, device_id and
 * device_type all set: sends the request for client->mountpoint with the credential
 * user ':' AES-128-CBC(passwd) in Base64 (key and IV: the cipher key), then gathers up to
 * 512 bytes of answer within one wait of 10 seconds, over as many receives as the caster's
 * segments take, and accepts it when "ICY 200 OK" stands anywhere in them. The answer is
 * judged once it holds the acceptance, ends without it (a blank line), fills 512 bytes, or
 * the caster closes or falls silent after some of it; a failure before any byte came fails
 * with its code. The whole request goes out, or the step fails, within one send time-out of
 * the socket; a request of 512 bytes or more is not sent. On success the state is
 * NTRIP_STATE_AUTHENTICATED and the login's stream start begins: the bytes after
 * "ICY 200 OK", those of this answer and of the receives after it alike, pass a filter that
 * skips the rest of the acceptance line and the header lines after it (a token, ':' and a
 * value) through the blank line that ends them, at most 4096 bytes of such text; the first
 * byte that cannot begin a header line (a frame's "N" "K" among them) starts the stream.
 * zr_gnss_ntrip_recv hands the stream bytes out; header text never. On failure the state is
 * unchanged and the socket stays open (the caller closes it). Reasons: the
 * zr_gnss_ntrip_authenticate rows of the reason table.
 */
ZR_API int32_t zr_gnss_ntrip_authenticate(ntrip_client *client, char *reason, uint32_t reason_size);

/*
 * 1 when logged in: at once in state NTRIP_STATE_AUTHENTICATED or NTRIP_STATE_STREAMING (no
 * socket call); from the states below them a new socket (send and receive time-outs of
 * broadcast_interval + 2 s, at most 2147483647 s), zr_gnss_ntrip_connect and
 * zr_gnss_ntrip_authenticate, the socket closed again when either fails (a failed login
 * then leaves NTRIP_STATE_INIT: with its socket closed the client is not connected). 0 in state NTRIP_STATE_CLOSED or above. The library's own
 * client (its worker) starts no login sooner than 1 s after its previous one; a stop ends
 * that wait at once, and the step fails as closed. Reasons: the zr_gnss_ntrip_ready rows of
 * the reason table.
 */
ZR_API int32_t zr_gnss_ntrip_ready(ntrip_client *client, char *reason, uint32_t reason_size);

/*
 * Sets NTRIP_STATE_INIT and the report time to 0, then zr_gnss_ntrip_ready. The caller
 * closes the old socket first. In state NTRIP_STATE_CLOSED nothing changes and the answer is
 * 0. Reasons: the zr_gnss_ntrip_reconnect rows of the reason table.
 */
ZR_API int32_t zr_gnss_ntrip_reconnect(ntrip_client *client, char *reason, uint32_t reason_size);

/*
 * 1 when client->sk is established, or still holds received bytes that no receive has taken,
 * in the socket or kept by the login (they are received before the loss is noticed). Otherwise logs line 716 with the kernel's
 * TCP state, closes the socket (a failed close writes its reason), sets NTRIP_STATE_INIT and
 * reconnects (zr_gnss_ntrip_reconnect); 1 when that succeeds. Reasons: the
 * zr_check_sk_status rows of the reason table.
 */
ZR_API int32_t zr_check_sk_status(ntrip_client *client, char *reason, uint32_t reason_size);

/* 1 when the socket sk is established, else 0 with the zr_is_sk_connect reason; no close,
 * no log. */
ZR_API int32_t zr_is_sk_connect(int32_t sk, char *reason, uint32_t reason_size);

/*
 * One wait (broadcast_interval + 2 seconds as in zr_gnss_ntrip_ready, and at most
 * 2147483647 ms, about 24.8 days) and receive of at most size stream bytes while the state is
 * NTRIP_STATE_STREAMING; in any other state -1 with *received 0 and no socket call. Otherwise
 * the zr_sk_recv_nb code (1: *received bytes in buf). received may be null. The stream bytes
 * that the login's stream start kept (see zr_gnss_ntrip_authenticate) come first: 1 with as
 * many of them as fit in size, no wait and no socket call. While the header text lasts, the
 * socket's bytes go through that filter, and a receive that brought header text alone waits
 * on for stream bytes within the same time-out; bytes the caster sent before it closed,
 * a line held back among them, are handed out before the close is answered.
 */
ZR_API int32_t zr_gnss_ntrip_recv(ntrip_client *client, char *buf, int32_t size, int32_t *received);

/*
 * Copies the context's stored GGA sentence (under client->gga_lock), tests the connection
 * (zr_check_sk_status, which may reconnect) and sends the sentence. ZR_GGA_SENT: the report
 * time is now get_ticktime(). ZR_GGA_ERR_EMPTY: nothing stored, nothing sent, reason left
 * as it was (a null client: its reason). ZR_GGA_ERR_LINK, ZR_GGA_ERR_SEND: the report time
 * keeps its value. Reasons: the zr_get_and_send_gga rows of the reason table (the one of
 * ZR_GGA_ERR_SEND ends in a line feed).
 */
ZR_API int32_t zr_get_and_send_gga(ntrip_client *client, char *reason, uint32_t reason_size);

/*
 * Sends nmea byte for byte, without its zero and without an added line end, in state
 * NTRIP_STATE_AUTHENTICATED or NTRIP_STATE_STREAMING; state NTRIP_STATE_STREAMING on success,
 * which means that every byte went out. The whole sentence has one bound, the socket's send
 * time-out (35 when it runs out), and the stop of the library's client ends the wait at once
 * (1013). Refused, with nothing sent and nothing changed: a null client, another state, a
 * null sentence, one of 512 characters or more. A send that fails closes the socket and sets
 * NTRIP_STATE_INIT. Reasons: the zr_gnss_ntrip_send_nmea rows of the reason table.
 */
ZR_API int32_t zr_gnss_ntrip_send_nmea(ntrip_client *client, const char *nmea, char *reason,
                                       uint32_t reason_size);

ZR_END_DECLS

#endif /* ZR_GNSS_NTRIP_H */
