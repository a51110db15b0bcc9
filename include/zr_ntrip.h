/*
 * libzrntrip client interface: the settings record, the client context, the application
 * interface (gated by the user's privacy consent) and the client operations beneath it.
 *
 * Application interface results: 1 success; 0 nothing to do (already started, not started,
 * not initialised); negative codes for refused input, -1 also for missing consent. Every
 * gated call without consent changes nothing and writes no log line.
 */
#ifndef ZR_NTRIP_H
#define ZR_NTRIP_H

#include <stdint.h>

#include "zr_export.h"
#include "zr_gnss_ntrip.h" /* the client context ntrip_client and its states */
#include "zr_platform.h"

ZR_BEGIN_DECLS

/*
 * Receiver of decrypted correction data (and, with the same shape, of log lines): a pointer
 * to bytes and their count, valid only during the call. Correction data is delivered on the
 * library's worker thread; the callback must not call zr_ntrip_stop.
 */
typedef void (*zr_ntrip_callback)(const char *data, uint32_t length);

/*
 * The settings handed to zr_ntrip_start: 488 bytes, no gaps, integers in host byte order.
 * Each text field ends with a zero byte inside its array; a field filling its whole array
 * without one is cut to its size less one. Read only during the call.
 */
typedef struct ntrip_settings {
    char url[128];              /* caster host name or dotted IPv4 address */
    int32_t port;               /* caster TCP port; 0 is refused, low 16 bits used */
    char mountpoint[32];        /* mount point asked of the caster */
    int32_t broadcast_interval; /* seconds; 0 or less becomes 1 */
    char user[32];              /* subscription user name */
    char passwd[32];            /* subscription password, sent encrypted */
    char device_id[128];        /* device identifier sent in the request */
    char device_type[128];      /* device type sent in the request */
} ntrip_settings;

/* The version text and the buffer size that holds it with its zero byte. */
#define ZR_NTRIP_VERSION_TEXT "zrntrip_2.7.1_1a920a_20241118"
#define ZR_NTRIP_VERSION_SIZE 30

/* Result of zr_ntrip_start when the worker thread could not be created. */
#define ZR_NTRIP_ERR_THREAD (-4)

/* ---- Application interface ------------------------------------------------------------ */

/* Records the user's consent to the privacy terms: non-zero opens the interface, 0 closes it. */
ZR_API void zr_ntrip_setUserAgreePrivacy(int32_t agree);

/*
 * Starts the client: copies the settings, creates the worker thread that logs in, reports
 * the stored position and delivers decrypted corrections to callback.
 * -1 no consent; 0 already started; -1 callback missing; -2 settings missing; -3 a field of
 * url, mountpoint, user, passwd, device_id, device_type empty (tested in that order) or port
 * 0; ZR_NTRIP_ERR_THREAD (-4) the worker could not be created (the start is undone); 1
 * started. A refused start leaves the client stopped.
 */
ZR_API int32_t zr_ntrip_start(const ntrip_settings *settings, zr_ntrip_callback callback);

/*
 * Stops the client and returns once the worker has ended (up to broadcast_interval + 2
 * seconds plus the loop pass in progress); no correction is delivered after it returns.
 * -1 no consent; 0 not started; 1 stopped. Not to be called from a callback.
 */
ZR_API int32_t zr_ntrip_stop(void);

/*
 * Hands in the device's latest NMEA GGA sentence (zero-terminated, sent to the caster byte
 * for byte, without an added line end). -1 no consent; 1 stored; 0 client not initialised;
 * -1 sentence missing or empty; -2 sentence of 512 characters or more.
 */
ZR_API int32_t zr_ntrip_send_nmea(const char *gga);

/* -1 no consent; otherwise zr_ntrip_ConnectState(). */
ZR_API int32_t zr_ntrip_get_ConnectState(void);

/* -1 no consent; otherwise zr_ntrip_log_start(level, callback). */
ZR_API int32_t zr_ntrip_start_log(int32_t level, zr_log_callback callback);

/* -1 no consent; otherwise runs zr_ntrip_log_stop() and answers 1. */
ZR_API int32_t zr_ntrip_stop_log(void);

/*
 * buffer MUST hold ZR_NTRIP_VERSION_SIZE (30) bytes. Writes the version text; without
 * consent "Need setUserAgreePrivacy! " (27 bytes with the zero). A null buffer writes nothing.
 */
ZR_API void zr_ntrip_get_version(char *buffer);

/*
 * Replaces the 16-byte cipher key shared with the caster service (used for the password in
 * the login and for the correction frames). Not gated by consent; the key is never logged.
 * 1 stored; -1 null key; 0 refused while a client is started (nothing changed). The build
 * provisions a default (CMake cache variable ZRNTRIP_CIPHER_KEY).
 */
ZR_API int32_t zr_ntrip_set_cipher_key(const unsigned char key[16]);

/* ---- Client operations (not gated) ---------------------------------------------------- */

/* Copies the settings into the context (state NTRIP_STATE_INIT). Always 1; an initialised
 * context is left as it is. */
ZR_API int32_t zr_ntrip_init(ntrip_client *client, const ntrip_settings *settings);

/* Clears the context's settings (state NTRIP_STATE_CLOSED). Always 1. Only while no worker
 * uses the context. sk is left alone. */
ZR_API int32_t zr_ntrip_uninit(ntrip_client *client);

/* Stores a sentence in the GGA store; results as zr_ntrip_send_nmea without the consent. */
ZR_API int32_t zr_ntrip_update_gga(const char *gga);

/* Initialises the process's client and starts its worker. 1 started; 0 the worker could not
 * be created: the client is uninitialised again and the callback cleared. */
ZR_API int32_t zr_ntrip_start_rtcm(const ntrip_settings *settings, zr_ntrip_callback callback);

/* The stop sequence: marks the client closed, joins the worker, clears the context. 1. */
ZR_API int32_t zr_ntrip_stop_rtcm(void);

/* The client state while the client runs, otherwise 0. */
ZR_API int32_t zr_ntrip_ConnectState(void);

/* Writes the version text into buffer (ZR_NTRIP_VERSION_SIZE bytes), regardless of consent;
 * a null buffer writes nothing. */
ZR_API void zr_get_sdk_version(char *buffer);

ZR_END_DECLS

#endif /* ZR_NTRIP_H */
