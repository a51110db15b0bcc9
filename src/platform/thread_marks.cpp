// The thread marks in one thread-specific slot per thread, made once for the library's life.
// POSIX keys rather than thread_local: nothing of the C++ runtime's thread support is
// needed, on any of the C libraries the library is built for.
#include "platform/thread_marks.h"

#include <pthread.h>

#include <cstdint>

namespace zr {

namespace {

pthread_once_t marks_once = PTHREAD_ONCE_INIT;
pthread_key_t marks_key;
bool marks_key_made = false;  // written once, inside pthread_once

void make_marks_key() { marks_key_made = pthread_key_create(&marks_key, nullptr) == 0; }

uintptr_t marks() {
    pthread_once(&marks_once, make_marks_key);
    if (!marks_key_made) return 0;
    return reinterpret_cast<uintptr_t>(pthread_getspecific(marks_key));
}

}  // namespace

bool thread_marked(thread_mark mark) { return (marks() & mark) != 0; }

void thread_mark_set(thread_mark mark, bool on) {
    const uintptr_t now = marks();
    if (!marks_key_made) return;
    const uintptr_t next = on ? (now | mark) : (now & ~static_cast<uintptr_t>(mark));
    if (next != now) pthread_setspecific(marks_key, reinterpret_cast<void *>(next));
}

}  // namespace zr
