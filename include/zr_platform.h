/*
 * libzrntrip platform layer: threads, the mutex, sleeping, the millisecond clock and the
 * diagnostic log.
 *
 * Results: 1 means success, 0 failure, except zr_thread_join, which passes the platform's
 * join result on (0 for success).
 */
#ifndef ZR_PLATFORM_H
#define ZR_PLATFORM_H

#include <pthread.h>
#include <stdint.h>

#include "zr_export.h"

ZR_BEGIN_DECLS

/* ---- Threads, locks and time ---------------------------------------------------------- */

/* A word holding the address of a heap-allocated, non-recursive platform mutex, or null. */
typedef void *zr_mutex_handle;

/* The platform thread identifier; written only when a thread was created. */
typedef pthread_t zr_thread_handle;

/* A thread function: one pointer argument; its result is never collected. */
typedef void *(*zr_thread_func)(void *arg);

/* Stack size of the threads made by zr_create_thread, in bytes. */
#define ZR_THREAD_STACK_SIZE 409600

/*
 * Allocates a mutex with default attributes and stores its address in *handle (before it is
 * initialised). 1 when allocated and initialised; 0 when the allocation failed (*handle is
 * then null) or the platform refused to initialise it (the allocation stays in *handle and
 * zr_mutex_destroy frees it). A null handle address answers 0.
 */
ZR_API int32_t zr_mutex_init(zr_mutex_handle *handle);

/*
 * Destroys the mutex, frees it and sets *handle to null whatever the platform answered.
 * 1 when the platform destroyed it; 0 when *handle held null (nothing happens), the handle
 * address is null, or the platform reported an error. The mutex must not be locked by
 * anyone and no thread may be about to lock it.
 */
ZR_API int32_t zr_mutex_destroy(zr_mutex_handle *handle);

/*
 * Lock / unlock. 1 when done; 0 when the handle address is null, the handle holds no mutex
 * (never initialised or destroyed) or the platform reported an error.
 */
ZR_API int32_t zr_mutex_lock(zr_mutex_handle *handle);
ZR_API int32_t zr_mutex_unlock(zr_mutex_handle *handle);

/*
 * Creates a thread running func(arg). joinable: 0 detached, any other value joinable (1 is
 * the usual one). stack_size in bytes;
 * a size the platform refuses (for instance 0, below its minimum) leaves its default stack.
 * The scheduling policy is SCHED_OTHER with system contention scope.
 * 1 when the thread runs and its identifier is in *handle; 0 when handle or func is null,
 * stack_size is negative (nothing is created or written), or the platform refused the
 * creation: then its line of the console table in log-lines.md (the library's doc folder)
 * goes to standard output and *handle is unchanged.
 */
ZR_API int32_t zr_oal_create_thread(zr_thread_handle *handle, zr_thread_func func, void *arg,
                                    unsigned char joinable, int32_t stack_size);

/* zr_oal_create_thread with joinable 1 and a stack of ZR_THREAD_STACK_SIZE bytes. */
ZR_API int32_t zr_create_thread(zr_thread_handle *handle, zr_thread_func func, void *arg);

/*
 * Waits for a joinable thread made by a successful creation to end; at most once per thread.
 * Answers the platform's result unchanged: 0 on success, a positive error number otherwise
 * (a null handle address answers EINVAL).
 */
ZR_API int32_t zr_thread_join(zr_thread_handle *handle);

/*
 * Sleep for whole seconds / milliseconds (select with no descriptors). A wait cut short by
 * a signal is not resumed; a duration of 0 or less, down to INT32_MIN, returns at once.
 */
ZR_API void zr_sleep_s(int32_t seconds);
ZR_API void zr_sleep_ms(int32_t milliseconds);

/*
 * Wall-clock milliseconds modulo 2^32 (CLOCK_REALTIME, falling back to gettimeofday).
 * It has no fixed origin; use only unsigned 32-bit differences of two readings, which stay
 * right across the wrap (every 49.7 days). Setting the device clock moves it too.
 */
ZR_API uint32_t get_ticktime(void);

/* ---- Diagnostic log ------------------------------------------------------------------- */

/* Receiver of log lines: the line's characters (not zero-terminated for the receiver's
 * purposes: use the length) and their count. Valid only during the call. */
typedef void (*zr_log_callback)(const char *line, uint32_t length);

/* Levels used by the library. */
#define ZR_LOG_INFO 1
#define ZR_LOG_ERROR 3

/*
 * Writes one log line "%d [%-5s] " (line number, tag padded to 5) followed by the message,
 * at most 1021 characters in all, no line end, to the installed callback. A level above 3
 * is never delivered; otherwise the line is delivered when the threshold, compared as an
 * unsigned number, is not greater than the level (so a negative level passes every
 * threshold). A tag that would push the prefix past the line is cut. Without a callback the
 * line is dropped, and so is a line written on a thread while that thread runs the callback
 * (the callback called into the library): the callback is never entered from itself. Never
 * fails, allocates nothing, any thread may call it.
 */
ZR_API void zr_ntrip_log_print(int32_t level, int32_t line, const char *tag, const char *format,
                               ...) ZR_PRINTF(4, 5);

/*
 * Stores the threshold (always); with a non-null callback installs it, logs line 37 (tag
 * NTRIP_LOG, the threshold) and answers 1; with a null callback keeps the callback installed
 * before and answers 0. Threshold 4 or more silences the log. Every line the library writes
 * is in log-lines.md, installed with the library in its doc folder (share/doc/zrntrip/).
 */
ZR_API int32_t zr_ntrip_log_start(uint32_t threshold, zr_log_callback callback);

/* Logs line 44 (tag NTRIP_LOG), then sets the threshold to 4 and the callback to null. A line
 * being formatted on another thread may still reach the old callback. */
ZR_API void zr_ntrip_log_stop(void);

/*
 * Writes "label:" then "%02X " per byte, then "\r\n" to standard output (not to the log).
 * A count of 0 or less writes only the label, ':' and the line end; a null label prints as
 * "(null)", a null byte pointer as no bytes. Answers the standard output's result for the
 * final line end: non-negative on success, negative on failure.
 */
ZR_API int32_t zr_log_hex(const char *label, const unsigned char *bytes, int32_t count);

ZR_END_DECLS

#endif /* ZR_PLATFORM_H */
