/*
 * libzrntrip client interface: the settings record, the client context, the application
 * interface (gated by the user's privacy consent) and the client operations beneath it.
 *
 * Application interface results: the ZR_NTRIP_ values below. Every gated call without
 * consent changes nothing and writes no log line.
 *
 * Threads. Every call may come from any thread, and from several threads at once: of starts
 * (or stops) made at once exactly one answers 1, and a stop that meets a start still
 * creating its worker waits for it. The correction and event callbacks run on the library's
 * worker thread; the log callback runs on the thread that writes the line, the worker
 * included. From inside a callback every call of the application interface may be made,
 * with three rules:
 *  - on the worker thread, zr_ntrip_stop and zr_ntrip_stop_rtcm are refused (0, an error
 *    line). The client goes on; stop it from another thread.
 *  - on the thread inside zr_ntrip_start (its log lines), zr_ntrip_stop answers 1 at once
 *    and the start stops the client before it returns.
 *  - a line that the log callback's own calls write on its thread is not delivered (it is
 *    dropped): the log callback is never entered from itself.
 *
 * Log lines: every line the library writes, with its level, number and tag, is in
 * log-lines.md, installed with the library in its doc folder (share/doc/zrntrip/).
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
 * library's worker thread (see Threads above).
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

/*
 * Results of the application interface and the client operations. The numbers are fixed;
 * some are shared by results of different calls (-1 is both "no consent" and a refused
 * argument), so the call tells which one is meant.
 */
/* clang-format off */
#define ZR_NTRIP_OK 1                    /* done: started, stopped, stored */
#define ZR_NTRIP_NOTHING_TO_DO 0         /* already started, not started, not initialised,
                                            cipher key refused while a worker runs */
#define ZR_NTRIP_ERR_NO_CONSENT (-1)     /* every gated call: the user has not agreed */
#define ZR_NTRIP_ERR_CALLBACK (-1)       /* zr_ntrip_start: callback missing */
#define ZR_NTRIP_ERR_SETTINGS (-2)       /* zr_ntrip_start: settings missing */
#define ZR_NTRIP_ERR_SETTINGS_WRONG (-3) /* zr_ntrip_start: a text field empty or unfit for
                                            the request, or port 0 */
#define ZR_NTRIP_ERR_THREAD (-4)         /* zr_ntrip_start: the worker could not be created */
#define ZR_NTRIP_ERR_GGA_EMPTY (-1)      /* zr_ntrip_send_nmea, zr_ntrip_update_gga: sentence
                                            missing or empty */
#define ZR_NTRIP_ERR_GGA_TOO_LONG (-2)   /* the same: 512 characters or more */
#define ZR_NTRIP_ERR_NULL_KEY (-1)       /* zr_ntrip_set_cipher_key: key missing */
#define ZR_NTRIP_ERR_RETRY_POLICY (-2)   /* zr_ntrip_set_retry_policy: a value out of range */
#define ZR_NTRIP_ERR_STATISTICS (-2)     /* zr_ntrip_get_statistics: record missing or too small */
/* clang-format on */

/* ---- Application interface ------------------------------------------------------------ */

/*
 * Records the user's consent to the privacy terms: non-zero opens the interface, 0 closes it.
 * 0 also stops a client that runs, so that no position report and no login goes to the caster
 * after the withdrawal: from any application thread the call returns once the worker has
 * ended (as zr_ntrip_stop); from a callback on the worker (a correction, an event, a log
 * line) the client is marked closed at once and the worker ends when the callback returns,
 * its thread joined by the next zr_ntrip_start or zr_ntrip_stop (until then
 * zr_ntrip_set_cipher_key answers 0); from a log line of zr_ntrip_start on its thread the
 * start stops the client before it returns. A later zr_ntrip_stop answers -1 without consent
 * and 0 with it again: nothing is left running.
 */
ZR_API void zr_ntrip_setUserAgreePrivacy(int32_t agree);

/*
 * Starts the client: copies the settings, creates the worker thread that logs in, reports
 * the stored position and delivers decrypted corrections to callback.
 * ZR_NTRIP_ERR_NO_CONSENT (-1); ZR_NTRIP_NOTHING_TO_DO (0) already started;
 * ZR_NTRIP_ERR_CALLBACK (-1) callback missing; ZR_NTRIP_ERR_SETTINGS (-2) settings missing;
 * ZR_NTRIP_ERR_SETTINGS_WRONG (-3) a field of url, mountpoint, user, passwd, device_id,
 * device_type empty (tested in that order) or port 0, a control byte (below 0x20, or 0x7F)
 * in mountpoint, device_id or device_type, or a login request longer than the 511 bytes the
 * login sends (every field near its full size); ZR_NTRIP_ERR_THREAD (-4) the worker could
 * not be created (the start is undone); ZR_NTRIP_OK (1) started. A refused start leaves the
 * client stopped. Of several threads that start at once exactly one answers 1; the others
 * answer 0 (log line 20), and so does a start while a stop runs. A stop made from this
 * start's log lines on its thread is carried out before the start returns (the start still
 * answers 1; the client is then stopped). Every start reports the stored sentence at its
 * first pass: the time of the last report is cleared, the sentence kept. broadcast_interval
 * may be any value: the largest, 2147483647, gives socket time-outs of 2147483647 s (see
 * zr_gnss_ntrip_ready).
 */
ZR_API int32_t zr_ntrip_start(const ntrip_settings *settings, zr_ntrip_callback callback);

/*
 * Stops the client and returns once the worker has ended; no correction is delivered after
 * it returns. Every wait of the worker (the connect, the login's answer, the receive, the
 * pauses) also watches the stop, so the stop returns within milliseconds. The exception is
 * a host-name lookup in progress, which cannot be cut short: it holds the stop until the
 * resolver answers or gives up (about 10 s with a resolver that never answers); a dotted
 * IPv4 address needs no lookup. ZR_NTRIP_ERR_NO_CONSENT (-1); ZR_NTRIP_NOTHING_TO_DO (0) not
 * started, or called on the worker thread (log line 51; the client goes on); ZR_NTRIP_OK
 * (1) stopped, or, on the thread inside zr_ntrip_start, to be stopped by that start before
 * it returns: the client is then marked closed before the answer, so no correction and no
 * event is delivered after it, although the worker is joined only by the start. Of several
 * threads that stop at once exactly one answers 1, the others 0 (see Threads above). The -1
 * without consent leaves nothing running: the withdrawal of consent stopped the client.
 */
ZR_API int32_t zr_ntrip_stop(void);

/*
 * Hands in the device's latest NMEA GGA sentence (zero-terminated, sent to the caster byte
 * for byte, without an added line end). ZR_NTRIP_ERR_NO_CONSENT (-1); ZR_NTRIP_OK (1)
 * stored; ZR_NTRIP_NOTHING_TO_DO (0) client not initialised or no longer running (marked
 * closed by a stop, or ended by the retry policy's give-up); ZR_NTRIP_ERR_GGA_EMPTY (-1)
 * sentence missing or empty; ZR_NTRIP_ERR_GGA_TOO_LONG (-2) 512 characters or more.
 */
ZR_API int32_t zr_ntrip_send_nmea(const char *gga);

/*
 * ZR_NTRIP_ERR_NO_CONSENT (-1); otherwise zr_ntrip_ConnectState(): 0 idle or stopped, 1
 * logging in, 2 connected, 3 logged in, 4 streaming (a position report went out), 5 closed
 * (the NTRIP_STATE_ values of zr_gnss_ntrip.h).
 */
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
 * ZR_NTRIP_OK (1) stored; ZR_NTRIP_ERR_NULL_KEY (-1) null key; ZR_NTRIP_NOTHING_TO_DO (0)
 * refused, nothing changed: from the creation of a worker (by zr_ntrip_start or
 * zr_ntrip_start_rtcm) until the stop has joined it. A worker always reads one whole key,
 * the old or the new one. The build provisions a default (CMake cache variable
 * ZRNTRIP_CIPHER_KEY).
 */
ZR_API int32_t zr_ntrip_set_cipher_key(const unsigned char key[16]);

/* ---- Events ---------------------------------------------------------------------------- */

/*
 * What happened, in the kind of a zr_ntrip_event. The numbers are fixed and never reused.
 *
 * Only the worker raises events, outside every lock, one at a time and in order. Every event
 * carries state, the client state after it; reason is never null ("" where there is none).
 * A move of the state comes first, then the event that says why, with the same state. The
 * application's own moves of the state raise nothing: the start's move to 1 (the first event
 * of a start is the move to 2, or CONNECT_FAILED) and the stop's move to 5; once the stop
 * has marked the client closed no event comes at all, so a step cut short by the stop
 * reports nothing. Text that comes from the caster is written with its control bytes
 * escaped (CR as \r, LF as \n, the others and 0x7F as \xNN).
 *
 *   STATE_CHANGED    the worker moved the state to another value: 2 after the TCP connect,
 *                    3 when the caster accepts, 4 after the first position report of a
 *                    login, 1 when a link is lost, a report's send fails or a refused
 *                    login's socket is closed, 0 when the retry policy gives up (GAVE_UP
 *                    follows).
 *   CONNECTED        the caster accepted the login.
 *   LOGIN_REFUSED    the caster answered the login with anything but its acceptance
 *                    (reason: the first line of the answer, such as
 *                    "HTTP/1.1 401 Unauthorized"), or closed, stayed silent for 10 s or
 *                    failed before it answered (code: the socket layer's code, 1009
 *                    closed, 1008 silent; reason "").
 *   CONNECT_FAILED   the socket could not be made, the host was not found ("get host
 *                    err.") or the TCP connect failed (code as in "connect socket server
 *                    fail sk_ret=%d": 61 refused, 36 no answer).
 *   LINK_LOST        a logged-in link ended: the receive waited broadcast_interval + 2 s
 *                    for nothing (cause ZR_NTRIP_LOST_SILENCE, code 1008), the caster
 *                    closed (CLOSED, 1009), the connection was reset (RESET: ECONNRESET or
 *                    EPIPE), any other failure of the receive, the socket check or a
 *                    report's send (ERROR, code the socket layer's); reason
 *                    "sk_disconnect, state:%d" when the socket check found it.
 *   RETRY_WAIT       before every wait after which the worker logs in anew: the pause after
 *                    a refused or failed login, a lost link or a failed reconnection, and
 *                    the rest of the one second that separates two logins where a login
 *                    follows sooner (code: the wait in ms).
 *   FIRST_CORRECTION the first correction of a login was handed to the correction callback.
 *   REPORT_FAILED    a position report could not be sent: code ZR_GGA_ERR_EMPTY (-1) while
 *                    no sentence is stored (once a second, no correction is read
 *                    meanwhile), ZR_GGA_ERR_LINK (-2) or ZR_GGA_ERR_SEND (-3) with the
 *                    step's reason.
 *   GAVE_UP          the retry policy (zr_ntrip_set_retry_policy) allows no more logins
 *                    after the caster's refusals in a row (code: their count, reason: the
 *                    caster's last status line), with state 0 after a STATE_CHANGED to 0:
 *                    the worker's last events; the worker ends, the client stopped.
 */
/* clang-format off */
#define ZR_NTRIP_EVENT_STATE_CHANGED 1    /* the client state moved; state is the new one */
#define ZR_NTRIP_EVENT_CONNECTED 2        /* the caster accepted the login */
#define ZR_NTRIP_EVENT_LOGIN_REFUSED 3    /* the caster answered the login with anything but
                                             its acceptance; reason: its status line (no
                                             answer: "", code: the socket layer's code) */
#define ZR_NTRIP_EVENT_CONNECT_FAILED 4   /* the host lookup or the TCP connect failed; code:
                                             the socket layer's code where there is one */
#define ZR_NTRIP_EVENT_LINK_LOST 5        /* a logged-in link ended; cause: ZR_NTRIP_LOST_* */
#define ZR_NTRIP_EVENT_RETRY_WAIT 6       /* the worker waits before its next login; code: the
                                             wait in milliseconds */
#define ZR_NTRIP_EVENT_FIRST_CORRECTION 7 /* the first correction of a login was delivered */
#define ZR_NTRIP_EVENT_REPORT_FAILED 8    /* a position report could not be sent */
#define ZR_NTRIP_EVENT_GAVE_UP 9          /* the retry policy gave up after the refusals it
                                             allows (code: their count; reason: the caster's
                                             last status line); the worker ends */
/* clang-format on */

/* How a link was lost, in the cause of a ZR_NTRIP_EVENT_LINK_LOST event. */
#define ZR_NTRIP_LOST_SILENCE 1 /* nothing arrived within broadcast_interval + 2 seconds */
#define ZR_NTRIP_LOST_CLOSED 2  /* the caster closed the connection */
#define ZR_NTRIP_LOST_RESET 3   /* the connection was reset */
#define ZR_NTRIP_LOST_ERROR 4   /* any other socket failure; code says which */

/*
 * One event, valid only during the call. Fields a kind does not use are 0 (reason "").
 */
typedef struct zr_ntrip_event {
    int32_t kind;       /* ZR_NTRIP_EVENT_* */
    int32_t state;      /* the client state after the event (NTRIP_STATE_*) */
    int32_t cause;      /* ZR_NTRIP_EVENT_LINK_LOST: ZR_NTRIP_LOST_*; otherwise 0 */
    int32_t code;       /* the socket layer's code (ZR_SK_*) or the wait in milliseconds */
    const char *reason; /* zero-terminated text, never null: the caster's status line, or
                           the failure's reason; "" where there is none */
} zr_ntrip_event;

/*
 * Receiver of events. Called on the library's worker thread, outside every lock of the
 * library, one event at a time and in order. It may call zr_ntrip_send_nmea and the state
 * and version calls; a zr_ntrip_stop from it is refused (see Threads above). The start's
 * and the stop's own moves of the state raise nothing, and nothing is raised once the stop
 * has marked the client closed.
 */
typedef void (*zr_ntrip_event_callback)(const zr_ntrip_event *event);

/*
 * Sets the receiver of events; a null callback switches events off. Takes effect for the
 * next event, whether or not the client runs, and stays set across starts and stops.
 * ZR_NTRIP_ERR_NO_CONSENT (-1); ZR_NTRIP_OK (1) set.
 */
ZR_API int32_t zr_ntrip_set_event_callback(zr_ntrip_event_callback callback);

/* ---- Retry policy ---------------------------------------------------------------------- */

/* The default policy: one second after every refusal, for ever. */
#define ZR_NTRIP_RETRY_FIRST_PAUSE_MS 1000
#define ZR_NTRIP_RETRY_LONGEST_PAUSE_MS 86400000 /* the longest pause a policy may ask: a day */

/*
 * How the worker goes on after the caster refused a login (answered it with anything but
 * its acceptance, such as "HTTP/1.1 401 Unauthorized"). By default it logs in again after one
 * second, for ever, which drains a phone's battery on a wrong password and may get the
 * account locked. With a policy the pause after the n-th refusal in a row is first_pause_ms
 * doubled n - 1 times, at most max_pause_ms (each raised as ZR_NTRIP_EVENT_RETRY_WAIT with
 * its length), and after give_up_after refusals in a row (0: never) the worker gives up: the
 * client stops running, so that zr_ntrip_get_ConnectState answers 0 and zr_ntrip_send_nmea
 * answers ZR_NTRIP_NOTHING_TO_DO from here on (as after a stop), the worker raises
 * ZR_NTRIP_EVENT_STATE_CHANGED with state 0 and then ZR_NTRIP_EVENT_GAVE_UP (state 0), its
 * last events, and ends without another login: the client is stopped (as by a withdrawal of
 * consent on the worker), a new zr_ntrip_start may follow (it joins the ended worker first)
 * and a zr_ntrip_stop answers 0 (not started; it joins the ended worker too).
 *
 * A login the caster accepted ends the row; so does every start. A login that got no answer
 * (a time-out, a closed connection) and a connect that failed neither count as refusals nor
 * end the row, and keep their one-second pause.
 *
 * first_pause_ms 1000 .. ZR_NTRIP_RETRY_LONGEST_PAUSE_MS; max_pause_ms first_pause_ms ..
 * ZR_NTRIP_RETRY_LONGEST_PAUSE_MS; give_up_after 0 or more. The default is (1000, 1000, 0).
 * Takes effect at the next refusal, whether or not the client runs, and stays set across
 * starts and stops. ZR_NTRIP_ERR_NO_CONSENT (-1); ZR_NTRIP_ERR_RETRY_POLICY (-2) a value
 * out of range, nothing changed; ZR_NTRIP_OK (1) set.
 */
ZR_API int32_t zr_ntrip_set_retry_policy(int32_t first_pause_ms, int32_t max_pause_ms,
                                         int32_t give_up_after);

/* ---- Statistics ------------------------------------------------------------------------ */

/* The RTCM 3 message types a statistics record holds, in the order they were first seen. */
#define ZR_NTRIP_STAT_TYPES 32

/* One RTCM 3 message type of the corrections delivered. */
typedef struct zr_ntrip_rtcm_type_stat {
    uint32_t type;  /* the message number (1005, 1077, ...) */
    uint32_t count; /* CRC-valid messages of the type */
    int64_t age_ms; /* milliseconds since the last one */
} zr_ntrip_rtcm_type_stat;

/*
 * What a status screen shows, counted from the last start (zr_ntrip_start or
 * zr_ntrip_start_rtcm) on; after a stop the figures of that run stay until the next start.
 * Ages are milliseconds from the last such moment to the call, -1 when there was none. The
 * layout is the same on every ABI (the 64-bit fields at offsets that are multiples of 8);
 * later versions only add fields at the end.
 */
typedef struct zr_ntrip_statistics {
    uint32_t size;                  /* bytes of this record the library wrote */
    int32_t state;                  /* the client state now, as zr_ntrip_ConnectState */
    int32_t last_event_kind;        /* ZR_NTRIP_EVENT_* of the last event the worker raised;
                                      0 none (the events are counted with or without an
                                      event callback) */
    int32_t refusals_in_a_row;      /* refused logins in a row, as the retry policy counts */
    uint64_t bytes_received;        /* stream bytes from the caster, frame headers included */
    uint64_t frames_received;       /* encrypted frames decrypted */
    uint64_t frames_delivered;      /* of them, handed to the correction callback */
    uint64_t bytes_delivered;       /* their RTCM bytes */
    uint64_t deliveries_dropped;    /* frames decrypted while no correction callback was set
                                      (a stop under way) */
    uint64_t logins;                /* logins the caster accepted */
    uint64_t reconnections;         /* accepted logins after the first one */
    uint64_t login_refusals;        /* logins the caster answered without its acceptance */
    uint64_t links_lost;            /* logged-in links that ended (ZR_NTRIP_EVENT_LINK_LOST) */
    int64_t connected_ms;           /* time logged in, over every login, the current one too */
    int64_t last_correction_age_ms; /* since the last correction delivered */
    int64_t last_event_age_ms;      /* since the last event */
    uint64_t rtcm_messages;         /* CRC-valid RTCM 3 messages in the bytes delivered */
    uint64_t rtcm_crc_failures;     /* RTCM 3 candidates whose CRC-24Q did not match */
    uint32_t rtcm_type_count;       /* entries of rtcm_types in use */
    uint32_t rtcm_types_untracked;  /* messages of types that found the table full */
    zr_ntrip_rtcm_type_stat rtcm_types[ZR_NTRIP_STAT_TYPES];
} zr_ntrip_statistics;

/*
 * Copies a snapshot of the statistics into the caller's record: the first `size` bytes of
 * the library's record (at most sizeof(zr_ntrip_statistics)), every figure of one moment;
 * `size` then says how many bytes were written. Pass sizeof your record: an app built with
 * an older header gets the fields it knows, one with a newer header finds in `size` where
 * this library's end (clear the record first). Any thread, the callbacks too; no lock is
 * taken. ZR_NTRIP_ERR_NO_CONSENT (-1); ZR_NTRIP_ERR_STATISTICS (-2) out missing or size
 * below 4; ZR_NTRIP_OK (1) written.
 */
ZR_API int32_t zr_ntrip_get_statistics(zr_ntrip_statistics *out, uint32_t size);

/* ---- Position sentences ---------------------------------------------------------------- */

/*
 * A buffer of this many bytes holds every sentence zr_nmea_format_gga writes, with its CR LF
 * and its zero byte.
 */
#define ZR_NMEA_GGA_SIZE 96

/* Results of zr_nmea_format_gga below zero: which argument was refused. */
/* clang-format off */
#define ZR_NMEA_ERR_BUFFER (-1)      /* buffer missing, or capacity too small for the sentence */
#define ZR_NMEA_ERR_LATITUDE (-2)    /* not a number, or outside -90 .. 90 */
#define ZR_NMEA_ERR_LONGITUDE (-3)   /* not a number, or outside -180 .. 180 */
#define ZR_NMEA_ERR_ALTITUDE (-4)    /* not a number, or not within +-1,000,000 m to the mm */
#define ZR_NMEA_ERR_FIX_QUALITY (-5) /* outside 0 .. 8 */
#define ZR_NMEA_ERR_SATELLITES (-6)  /* outside 0 .. 99 */
#define ZR_NMEA_ERR_HDOP (-7)        /* not a number, or outside 0 .. 99.9 */
/* clang-format on */

/*
 * Writes the NMEA GGA sentence of a position into buffer, ready for zr_ntrip_send_nmea:
 *
 *   $GPGGA,hhmmss.ss,ddmm.mmmmm,N,dddmm.mmmmm,E,q,ss,h.h,a.aaa,M,0.000,M,,*CS<CR><LF>
 *
 * hhmmss.ss is the UTC time of day of utc_time_ms (milliseconds since 1970-01-01 00:00 UTC,
 * any value, before 1970 too), the hundredths cut, never rounded, so 23:59:59.999 stays in
 * its day as "235959.99". Latitude and longitude are degrees (north and east positive) as
 * degrees and minutes with five decimals of a minute, rounded (a minute never reads
 * "60.00000"), the hemisphere from the sign ("N"/"S", "E"/"W"; a value that rounds to 0 is
 * "N" or "E"). fix_quality is GGA's: 0 no fix, 1 GPS, 2 differential, 4 RTK fixed, 5 RTK
 * float, up to 8. satellites are written with two digits, hdop with one decimal, altitude_m
 * in metres with three decimals beside a geoid separation of 0 (so a caster takes it as the
 * height above the ellipsoid, such as Android's Location.getAltitude). CS is the XOR of the
 * characters between '$' and '*', two upper-case hex digits. Numbers are written without
 * the C library's locale.
 *
 * No position yet: with fix_quality 0 the position fields, the HDOP and the altitude are
 * written empty ("$GPGGA,hhmmss.ss,,,,,0,ss,,,M,,M,,*CS"), and latitude_deg, longitude_deg,
 * altitude_m and hdop are not read (any value, NaN included, is fine).
 *
 * capacity is the size of buffer in bytes: ZR_NMEA_GGA_SIZE always suffices. Answers the
 * sentence's length without its zero byte (above 0), or the ZR_NMEA_ERR_* of the first
 * argument refused, tested in this order: a missing buffer, fix_quality, satellites, then
 * (with a fix) latitude, longitude, altitude and hdop, last the capacity. A refusal writes ""
 * when buffer has room for it.
 * Not gated by the consent: it sends nothing. Any thread.
 */
ZR_API int32_t zr_nmea_format_gga(char *buffer, uint32_t capacity, double latitude_deg,
                                  double longitude_deg, double altitude_m, int32_t fix_quality,
                                  int32_t satellites, double hdop, int64_t utc_time_ms);

/* ---- Client operations (not gated) ---------------------------------------------------- */

/* Copies the settings into the context (state NTRIP_STATE_INIT). Always 1; an initialised
 * context is left as it is. Only for the library's own client does it also set the flag
 * that keeps the worker running and that zr_ntrip_ConnectState reads: a context of the
 * application's own never moves the library's client. */
ZR_API int32_t zr_ntrip_init(ntrip_client *client, const ntrip_settings *settings);

/* Clears the context's settings (state NTRIP_STATE_CLOSED). Always 1. Only while no worker
 * uses the context. sk is left alone. Only for the library's own client does it clear the
 * running flag (see zr_ntrip_init). */
ZR_API int32_t zr_ntrip_uninit(ntrip_client *client);

/* Stores a sentence in the GGA store of the library's client; results as zr_ntrip_send_nmea
 * without the consent. */
ZR_API int32_t zr_ntrip_update_gga(const char *gga);

/* Initialises the process's client and starts its worker, under the same phase as
 * zr_ntrip_start. 1 started; 0 a client is started, starting or stopping (nothing changes;
 * log line 527), or the worker could not be created (the client is uninitialised again
 * and the callback cleared). */
ZR_API int32_t zr_ntrip_start_rtcm(const ntrip_settings *settings, zr_ntrip_callback callback);

/* The stop sequence: marks the client closed, joins the worker, clears the context, and
 * leaves the phase stopped (a zr_ntrip_stop after it answers 0). 1, also when nothing was
 * started; 0 on the worker thread (refused, as zr_ntrip_stop there) or while another
 * thread's stop runs. */
ZR_API int32_t zr_ntrip_stop_rtcm(void);

/* The client state while the client runs, otherwise 0. */
ZR_API int32_t zr_ntrip_ConnectState(void);

/* Writes the version text into buffer (ZR_NTRIP_VERSION_SIZE bytes), regardless of consent;
 * a null buffer writes nothing. */
ZR_API void zr_get_sdk_version(char *buffer);

ZR_END_DECLS

#endif /* ZR_NTRIP_H */
