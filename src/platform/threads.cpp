// Threads, the mutex, sleeping and the millisecond clock over POSIX.
#include <pthread.h>
#include <sched.h>
#include <sys/select.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/console_lines.h"
#include "platform/ticks.h"
#include "zr_platform.h"

/* see zr_platform.h */
int32_t zr_mutex_init(zr_mutex_handle *handle) {
    if (handle == nullptr) return 0;
    auto *mutex = static_cast<pthread_mutex_t *>(std::malloc(sizeof(pthread_mutex_t)));
    // The address goes into the handle before the initialisation, so that a mutex the
    // platform refused is still freed by zr_mutex_destroy.
    *handle = mutex;
    if (mutex == nullptr) return 0;
    return pthread_mutex_init(mutex, nullptr) == 0 ? 1 : 0;
}

/* see zr_platform.h */
int32_t zr_mutex_destroy(zr_mutex_handle *handle) {
    if (handle == nullptr || *handle == nullptr) return 0;
    auto *mutex = static_cast<pthread_mutex_t *>(*handle);
    int rc = pthread_mutex_destroy(mutex);
    std::free(mutex);
    *handle = nullptr;
    return rc == 0 ? 1 : 0;
}

/* see zr_platform.h */
int32_t zr_mutex_lock(zr_mutex_handle *handle) {
    if (handle == nullptr || *handle == nullptr) return 0;
    return pthread_mutex_lock(static_cast<pthread_mutex_t *>(*handle)) == 0 ? 1 : 0;
}

/* see zr_platform.h */
int32_t zr_mutex_unlock(zr_mutex_handle *handle) {
    if (handle == nullptr || *handle == nullptr) return 0;
    return pthread_mutex_unlock(static_cast<pthread_mutex_t *>(*handle)) == 0 ? 1 : 0;
}

/* see zr_platform.h */
int32_t zr_oal_create_thread(zr_thread_handle *handle, zr_thread_func func, void *arg,
                             unsigned char joinable, int32_t stack_size) {
    if (handle == nullptr || func == nullptr || stack_size < 0) return 0;

    // Each attribute is a wish: one the platform refuses (a stack below its minimum, a
    // priority SCHED_OTHER cannot take) leaves its default and the thread is made anyway;
    // with the default inherited scheduling the policy and priority are not applied.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    sched_param param{};
    pthread_attr_getschedparam(&attr, &param);
    param.sched_priority = 99;
    pthread_attr_setschedpolicy(&attr, SCHED_OTHER);
    pthread_attr_setschedparam(&attr, &param);
    pthread_attr_setscope(&attr, PTHREAD_SCOPE_SYSTEM);
    // Only 0 asks for a detached thread: any other value gives a joinable one, so that a
    // later join never meets a detached thread.
    pthread_attr_setdetachstate(&attr,
                                joinable != 0 ? PTHREAD_CREATE_JOINABLE : PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, static_cast<size_t>(stack_size));

    pthread_t thread;
    int rc = pthread_create(&thread, &attr, func, arg);
    if (rc != 0) {
        zr::console_print(zr::platform_console::thread_create_fail, rc);
        std::fflush(stdout);
        pthread_attr_destroy(&attr);
        return 0;
    }
    pthread_attr_destroy(&attr);
    *handle = thread;
    return 1;
}

/* see zr_platform.h */
int32_t zr_create_thread(zr_thread_handle *handle, zr_thread_func func, void *arg) {
    return zr_oal_create_thread(handle, func, arg, 1, ZR_THREAD_STACK_SIZE);
}

/* see zr_platform.h */
int32_t zr_thread_join(zr_thread_handle *handle) {
    if (handle == nullptr) return EINVAL;
    return pthread_join(*handle, nullptr);
}

/* see zr_platform.h */
void zr_sleep_s(int32_t seconds) {
    if (seconds <= 0) return;
    timeval tv{};
    tv.tv_sec = seconds;
    select(0, nullptr, nullptr, nullptr, &tv);
}

/* see zr_platform.h */
void zr_sleep_ms(int32_t milliseconds) {
    // A negative count would overflow the microseconds below (a 32-bit suseconds_t holds
    // no more than 2147483 ms of them) and could come out as a long positive wait.
    if (milliseconds <= 0) return;
    timeval tv{};
    const int32_t whole = milliseconds / 1000;
    tv.tv_sec = whole;
    tv.tv_usec = static_cast<suseconds_t>(milliseconds - whole * 1000) * 1000;
    select(0, nullptr, nullptr, nullptr, &tv);
}

/* see zr_platform.h */
uint32_t get_ticktime(void) {
    timespec ts{};
    if (clock_gettime(CLOCK_REALTIME, &ts) == 0) {
        return zr::ticks_from(static_cast<uint64_t>(ts.tv_sec),
                              static_cast<uint32_t>(ts.tv_nsec / 1000000));
    }
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return zr::ticks_from(static_cast<uint64_t>(tv.tv_sec),
                          static_cast<uint32_t>(tv.tv_usec / 1000));
}
