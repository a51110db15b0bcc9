/*
 * libzrntrip socket layer: thin wrappers over the BSD socket calls with one result
 * convention.
 *
 * Result codes: ZR_SK_OK (1) for success; otherwise the platform's error number (errno),
 * some of them translated per function into the numbers BSD-derived systems use (see
 * ZR_SK_BSD_*), or one of the layer's own codes 1001 to 1011. A code is read together with
 * the function that returned it. The output word behind an address is written only on
 * success (zr_sk_recv_nb: whenever its receive step succeeded).
 *
 * EPERM, the platform error 1, would read as success: every function answers
 * ZR_SK_ERR_EPERM (1012) for it instead.
 */
#ifndef ZR_SOCKET_H
#define ZR_SOCKET_H

#include <stdint.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "zr_export.h"

ZR_BEGIN_DECLS

/* The layer's own codes. */
#define ZR_SK_OK 1
#define ZR_SK_ERR_MODE 1001      /* zr_sk_recv_nb: switching to or from non-blocking failed */
#define ZR_SK_ERR_SELECT 1003    /* zr_sk_recv_nb: the wait for data failed */
#define ZR_SK_ERR_RECV 1007      /* zr_sk_recv_nb: the receive failed */
#define ZR_SK_ERR_TIMEOUT 1008   /* zr_sk_recv_nb: nothing arrived within the time-out */
#define ZR_SK_ERR_CLOSED 1009    /* zr_sk_recv_nb: the peer closed (0 bytes) */
#define ZR_SK_ERR_SAME_MODE 1011 /* zr_sk_set_nonblock: already in that mode, nothing changed */
#define ZR_SK_ERR_EPERM 1012     /* any function: the platform failed with EPERM */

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

/* Smallest error text buffer zr_sk_init and zr_sk_uninit may be given (their texts are at
 * most 37 characters). */
#define ZR_SK_ERR_TEXT_SIZE 38

/*
 * Creates an AF_INET / SOCK_STREAM / IPPROTO_TCP socket into *sk and sets SO_RCVTIMEO and
 * SO_SNDTIMEO to timeout_s seconds. 1, or the translated code (EPROTONOSUPPORT 43,
 * EAFNOSUPPORT 47, ENOBUFS 55) with "create socket fail sk_ret=%d" written into err_text when
 * it is not null; err_text MUST then hold ZR_SK_ERR_TEXT_SIZE bytes. *sk is written only on
 * success.
 */
ZR_API int32_t zr_sk_init(int32_t *sk, char *err_text, int32_t timeout_s);

/* Creates a socket of the caller's kind into *sk, translated as zr_sk_init; no option set. */
ZR_API int32_t zr_sk_socket(int32_t family, int32_t type, int32_t protocol, int32_t *sk);

/* Closes sk. 1, or the platform error number with "close socket fail ret:%d" written into
 * err_text when not null (ZR_SK_ERR_TEXT_SIZE bytes). */
ZR_API int32_t zr_sk_uninit(int32_t sk, char *err_text);

/* Closes sk. 1, or the platform error number. */
ZR_API int32_t zr_sk_close(int32_t sk);

/* One connect(). Translates EAGAIN, EINPROGRESS, ENOTSOCK, EAFNOSUPPORT, EADDRINUSE,
 * ENETUNREACH, EISCONN, ETIMEDOUT, ECONNREFUSED. */
ZR_API int32_t zr_sk_connect(int32_t sk, const struct sockaddr *addr, uint32_t addr_len);

/* One send (may take part of the data: *sent tells). Translates EAGAIN, ENOTSOCK, ENOTCONN,
 * ECONNREFUSED. */
ZR_API int32_t zr_sk_send(int32_t sk, const void *data, int32_t length, int32_t flags,
                          int32_t *sent);

/* One receive; 0 bytes (the peer closed) is a success with *received 0. Translated as
 * zr_sk_send. */
ZR_API int32_t zr_sk_recv(int32_t sk, void *buf, int32_t size, int32_t flags,
                          int32_t *received);

/*
 * Waits at most *timeout for data (the record is not changed), then receives once into buf
 * (at most size bytes, flags ignored). Works for any descriptor value. The socket is switched
 * to non-blocking for the wait and back to blocking after it.
 *   1 bytes arrived (*received > 0); ZR_SK_ERR_CLOSED the peer closed (*received 0);
 *   ZR_SK_ERR_TIMEOUT nothing arrived; ZR_SK_ERR_SELECT the wait failed; ZR_SK_ERR_RECV the
 *   receive failed; ZR_SK_ERR_MODE switching the mode failed (also when the socket was
 *   already non-blocking). Failures other than the time-out are reported with zr_sk_perror.
 */
ZR_API int32_t zr_sk_recv_nb(int32_t sk, void *buf, int32_t size, int32_t flags,
                             const struct timeval *timeout, int32_t *received);

/* Sets (non-zero) or clears (0) O_NONBLOCK. 1; ZR_SK_ERR_SAME_MODE when already so; or the
 * platform error translated as EAGAIN 35, EDEADLK 11, ENOLCK 77. */
ZR_API int32_t zr_sk_set_nonblock(int32_t sk, int32_t nonblock);

/*
 * Reports a socket error: the log line "1147 [ZR_SOCKET] ERROR: %s, errno: %d" and lines on
 * the standard error stream ("%s: vkt error num %d", then by code: success, unknown error,
 * out of valid ranges, or the os specific error value and its description).
 */
ZR_API void zr_sk_perror(const char *prefix, int32_t code);

/* One select(); *ready receives the count of ready descriptors. 1, or the platform error. */
ZR_API int32_t zr_sk_select(int32_t nfds, fd_set *read_set, fd_set *write_set,
                            fd_set *except_set, struct timeval *timeout, int32_t *ready);

/* One shutdown() with SHUT_RD, SHUT_WR or SHUT_RDWR. Translates ENOTSOCK, ENOTCONN. */
ZR_API int32_t zr_sk_shutdown(int32_t sk, int32_t how);

/* inet_addr(): network byte order; all bits set for text that is not an address. */
ZR_API uint32_t zr_sk_inet_addr(const char *text);

/* inet_ntoa(): dotted text in a static buffer that the next call overwrites. */
ZR_API const char *zr_sk_inet_ntoa(uint32_t addr);

/* One getsockopt(). Translates ENOTSOCK, ENOPROTOOPT. */
ZR_API int32_t zr_sk_getsockopt(int32_t sk, int32_t level, int32_t option, void *value,
                                uint32_t *length);

/* The kernel's TCP state of sk (TCP_INFO): 1 established, 8 close wait, ...; 0 when the
 * query fails. */
ZR_API uint8_t zr_sk_get_conn_state(int32_t sk);

/* Platform error numbers by group, 100 entries each, zero behind the listed ones. */
ZR_API extern const int32_t zr_sk_unixboth_errmap[100];
ZR_API extern const int32_t zr_sk_unix_errmap[100];
ZR_API extern const int32_t zr_sk_unix_herrmap[100];
ZR_API extern const int32_t zr_sk_unixmac_errmap[100];

ZR_END_DECLS

#endif /* ZR_SOCKET_H */
