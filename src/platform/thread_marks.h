// Marks a thread carries while it is inside one of the library's spans: the log callback,
// a start that is creating the worker, the worker itself. A mark is seen only by the thread
// that set it, so a call can tell that it was made from inside such a span of its own
// thread (a log callback that logs, a stop from a callback of the thread being stopped).
#pragma once

namespace zr {

enum thread_mark : unsigned {
    mark_in_log_callback = 1u,  // the log callback runs on this thread
    mark_starting = 2u,         // this thread is creating the client's worker
    mark_worker = 4u,           // this thread is the client's worker
};

// Whether the calling thread carries the mark. False where the platform could not give the
// library a thread-specific slot (then no thread carries any mark).
bool thread_marked(thread_mark mark);

// Sets or clears the mark on the calling thread.
void thread_mark_set(thread_mark mark, bool on);

}  // namespace zr
