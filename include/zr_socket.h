/*
 * libzrntrip socket layer: thin wrappers over the BSD socket calls with one result
 * convention. The layer keeps no state; the caller owns every descriptor.
 *
 * Result codes: ZR_SK_OK (1) for success; otherwise the platform's error number (errno),
 * some of them translated per function into the numbers BSD-derived systems use (the
 * ZR_SK_BSD_* codes, listed with each function), or one of the layer's own codes 1001 to
 * 1013 below. A code is read together with the function that returned it: 35 is EAGAIN
 * translated, but where a function does not translate, the platform's EDEADLK (35 on Linux)
 * passes as 35 too. The output word behind an address is written only on success
 * (zr_sk_recv_nb: whenever its receive step succeeded).
 *
 * EPERM: no function answers the platform error 1 (EPERM), which equals ZR_SK_OK. Every
 * function that returns a code answers ZR_SK_ERR_EPERM (1012) for it, and leaves its output
 * word unchanged. Inside zr_sk_recv_nb a wait that fails with EPERM is a failed wait
 * (ZR_SK_ERR_SELECT, reported with 1012) and a receive that fails with EPERM is a failed
 * receive (ZR_SK_ERR_RECV, reported with 1012); neither is taken as data.
 */
#ifndef ZR_SOCKET_H
#define ZR_SOCKET_H

#include <stdint.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "zr_export.h"

ZR_BEGIN_DECLS

/* The layer's own codes, all above the platform's error numbers. */
#define ZR_SK_OK 1
#define ZR_SK_ERR_MODE 1001      /* zr_sk_recv_nb: switching to or from non-blocking failed */
#define ZR_SK_ERR_SELECT 1003    /* zr_sk_recv_nb: the wait for data failed */
#define ZR_SK_ERR_RECV 1007      /* zr_sk_recv_nb: the receive failed */
#define ZR_SK_ERR_TIMEOUT 1008   /* zr_sk_recv_nb: nothing arrived within the time-out */
#define ZR_SK_ERR_CLOSED 1009    /* zr_sk_recv_nb: the peer closed (0 bytes) */
#define ZR_SK_ERR_SAME_MODE 1011 /* zr_sk_set_nonblock: already in that mode, nothing changed */
#define ZR_SK_ERR_EPERM 1012     /* any function: the platform failed with EPERM */
/* The library's own waits (the caster link on the started client) only: the client was
 * stopped during the wait. No exported zr_sk_* function returns it. */
#define ZR_SK_ERR_STOPPED 1013

/* Translated codes (the BSD numbers of these errors). */
#define ZR_SK_BSD_EDEADLK 11
#define ZR_SK_BSD_EAGAIN 35 /* would block, try again */
#define ZR_SK_BSD_EINPROGRESS 36
#define ZR_SK_BSD_ENOTSOCK 38
#define ZR_SK_BSD_ENOPROTOOPT 42
#define ZR_SK_BSD_EPROTONOSUPPORT 43
#define ZR_SK_BSD_EAFNOSUPPORT 47
#define ZR_SK_BSD_EADDRINUSE 48
#define ZR_SK_BSD_ENETUNREACH 51
#define ZR_SK_BSD_ENOBUFS 55
#define ZR_SK_BSD_EISCONN 56
#define ZR_SK_BSD_ENOTCONN 57
#define ZR_SK_BSD_ETIMEDOUT 60
#define ZR_SK_BSD_ECONNREFUSED 61
#define ZR_SK_BSD_ENOLCK 77

/* The error text buffer of zr_sk_init and zr_sk_uninit: they write at most this many bytes,
 * terminating zero included, which holds each of their texts whole. */
#define ZR_SK_ERR_TEXT_SIZE 38

/*
 * Creates a blocking, close-on-exec AF_INET / SOCK_STREAM / IPPROTO_TCP socket into *sk and
 * sets SO_RCVTIMEO and SO_SNDTIMEO to timeout_s seconds (results of both ignored): a blocking
 * receive or send then gives up after that long, and so does a blocking connect
 * (zr_sk_connect answers 36).
 * 1; or the code (EPROTONOSUPPORT 43, EAFNOSUPPORT 47, ENOBUFS 55 translated, others as the
 * platform's number, EPERM as 1012) with its reason written into err_text when it is not
 * null (the zr_sk_init row of the reason table in log-lines.md, in the library's doc
 * folder). err_text, when not null, MUST hold ZR_SK_ERR_TEXT_SIZE bytes; no more are
 * written. *sk is written only on success.
 */
ZR_API int32_t zr_sk_init(int32_t *sk, char *err_text, int32_t timeout_s);

/* Creates a socket of the caller's kind, close-on-exec, into *sk (written only on success).
 * 1, or the code translated as zr_sk_init's; no text, no option set. */
ZR_API int32_t zr_sk_socket(int32_t family, int32_t type, int32_t protocol, int32_t *sk);

/* Closes sk. 1, or the platform error number, untranslated (a closed descriptor: EBADF, 9)
 * but for EPERM, answered as ZR_SK_ERR_EPERM (1012),
 * with its reason (the zr_sk_uninit row) written into err_text when it is not null;
 * err_text MUST then hold ZR_SK_ERR_TEXT_SIZE bytes, no more are written. */
ZR_API int32_t zr_sk_uninit(int32_t sk, char *err_text);

/* Closes sk. 1, or the platform error number, untranslated but for EPERM (1012). */
ZR_API int32_t zr_sk_close(int32_t sk);

/* One connect(). 1, or the code: EAGAIN 35, EINPROGRESS 36 (also the SO_SNDTIMEO bound ran
 * out), ENOTSOCK 38, EAFNOSUPPORT 47, EADDRINUSE 48, ENETUNREACH 51, EISCONN 56, ETIMEDOUT 60,
 * ECONNREFUSED 61 (nothing listens) translated, others as the platform's number. */
ZR_API int32_t zr_sk_connect(int32_t sk, const struct sockaddr *addr, uint32_t addr_len);

/* One send of length bytes (>= 0); it may take part of the data: *sent tells. 1, or the
 * code: EAGAIN 35, ENOTSOCK 38, ENOTCONN 57, ECONNREFUSED 61 translated, others (ECONNRESET,
 * EPIPE after the peer reset) as the platform's number. Never raises SIGPIPE: MSG_NOSIGNAL is
 * added to the caller's flags. */
ZR_API int32_t zr_sk_send(int32_t sk, const void *data, int32_t length, int32_t flags,
                          int32_t *sent);

/* One receive of at most size (>= 0) bytes; 0 bytes (the peer closed) is a success with
 * *received 0. Codes translated as zr_sk_send's. */
ZR_API int32_t zr_sk_recv(int32_t sk, void *buf, int32_t size, int32_t flags, int32_t *received);

/*
 * Waits at most *timeout for data, then receives once into buf (at most size bytes; flags
 * are ignored, the receive uses 0). timeout MUST NOT be null; the record is not changed. A
 * zero record checks once without waiting. Any descriptor value works, 1024 and above
 * included; the record is read as select() reads it: microseconds
 * of 1000000 or more carry into the seconds, a partial millisecond rounds up, a record that
 * is negative after the carry fails the wait with EINVAL.
 *
 * The socket MUST be blocking, and stays so: its mode is tested, not switched (the receive
 * itself does not block).
 *   1                  bytes arrived; *received > 0
 *   ZR_SK_ERR_CLOSED   the peer closed; *received 0
 *   ZR_SK_ERR_TIMEOUT  nothing arrived in time; not reported
 *   ZR_SK_ERR_SELECT   the wait failed; reported "zr_sk_recv_nb: zr_sk_select:" with the
 *                      platform number (EPERM as 1012)
 *   ZR_SK_ERR_RECV     the receive failed; reported "zr_sk_recv_nb: zr_sk_recv:" with the
 *                      code translated as zr_sk_recv's (35 for EAGAIN, EPERM as 1012)
 *   ZR_SK_ERR_MODE     the socket's mode could not be read or the socket already was
 *                      non-blocking (nothing waited, nothing received, mode left as found);
 *                      reported "zr_sk_recv_nb: zr_sk_set_nonblock:" with what
 *                      zr_sk_set_nonblock(sk, 1) would answer
 * *received is written only with 1 or ZR_SK_ERR_CLOSED. The socket's mode is never changed.
 */
ZR_API int32_t zr_sk_recv_nb(int32_t sk, void *buf, int32_t size, int32_t flags,
                             const struct timeval *timeout, int32_t *received);

/* Sets (non-zero) or clears (0) O_NONBLOCK, keeping the other status flags. 1;
 * ZR_SK_ERR_SAME_MODE when already in that mode (nothing written); or the code: EAGAIN 35,
 * EDEADLK 11, ENOLCK 77 translated, others as the platform's number (EBADF 9). */
ZR_API int32_t zr_sk_set_nonblock(int32_t sk, int32_t nonblock);

/*
 * Reports a socket error; prefix MUST NOT be null. Logs line 1147 (tag ZR_SOCKET) with the
 * prefix and the code, then writes to the standard error stream the zr_sk_perror lines of
 * the console table in log-lines.md (the library's doc folder): the code's line, then one
 * line for code 1, one for -1, one for the other codes below 4, and two for codes 4 and up.
 * Those show the platform error number the code stands for: a ZR_SK_BSD_* code shows the
 * platform number it was translated from (35 shows EAGAIN, 11 shows EDEADLK: the codes are
 * read as BSD numbers), every other code, the layer's 1001 to 1013 included, shows itself.
 * Lines written from two threads may interleave.
 */
ZR_API void zr_sk_perror(const char *prefix, int32_t code);

/* One select() with the caller's sets (each may be null) and record (null: no bound); the
 * sets hold descriptors below FD_SETSIZE only. *ready receives the count of ready
 * descriptors. 1, or the platform error number, untranslated (EPERM as 1012). */
ZR_API int32_t zr_sk_select(int32_t nfds, fd_set *read_set, fd_set *write_set, fd_set *except_set,
                            struct timeval *timeout, int32_t *ready);

/* One shutdown() with SHUT_RD, SHUT_WR or SHUT_RDWR. 1, or the code: ENOTSOCK 38, ENOTCONN 57
 * translated, others as the platform's number. */
ZR_API int32_t zr_sk_shutdown(int32_t sk, int32_t how);

/* inet_addr(): network byte order; all bits set for text that is not an address. */
ZR_API uint32_t zr_sk_inet_addr(const char *text);

/* inet_ntoa(): dotted text in a static buffer that the next call overwrites. */
ZR_API const char *zr_sk_inet_ntoa(uint32_t addr);

/* One getsockopt(); *length is the value buffer's size in, the option's size out (written
 * only on success). 1, or the code: ENOTSOCK 38, ENOPROTOOPT 42 translated, others as the
 * platform's number. */
ZR_API int32_t zr_sk_getsockopt(int32_t sk, int32_t level, int32_t option, void *value,
                                uint32_t *length);

/* The kernel's TCP state of sk (TCP_INFO, tcpi_state): 1 established, 2 SYN sent, 3 SYN
 * received, 4 FIN wait 1, 5 FIN wait 2, 6 time wait, 7 closed, 8 close wait (the peer
 * closed), 9 last ACK, 10 listen, 11 closing; 0 when the query fails (a closed descriptor,
 * not a TCP socket). Only 1 means connected. */
ZR_API uint8_t zr_sk_get_conn_state(int32_t sk);

/* Platform error numbers by group, 100 read-only entries each, zero behind the listed ones:
 * socket errors in the order of their BSD numbers 4..71 (38 entries); errors of the Linux
 * numbering that macOS lacks (42); the host-name resolver's results NETDB_INTERNAL,
 * NETDB_SUCCESS, HOST_NOT_FOUND, TRY_AGAIN, NO_RECOVERY, NO_DATA (6); errors Linux and macOS
 * share outside the socket group (43). */
ZR_API extern const int32_t zr_sk_unixboth_errmap[100];
ZR_API extern const int32_t zr_sk_unix_errmap[100];
ZR_API extern const int32_t zr_sk_unix_herrmap[100];
ZR_API extern const int32_t zr_sk_unixmac_errmap[100];

ZR_END_DECLS

#endif /* ZR_SOCKET_H */
