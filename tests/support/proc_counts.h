// Counts of the test process's own threads and descriptors, read from /proc/self, to show
// that a client's calls leave no worker and no descriptor behind.
#pragma once

#include <dirent.h>

#include <chrono>
#include <thread>

namespace zr_test {

// Entries of a /proc/self directory (threads in task/, descriptors in fd/), without the
// listing's own descriptor.
inline int proc_entries(const char *dir) {
    DIR *d = opendir(dir);
    if (d == nullptr) return -1;
    int n = 0;
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}
inline int threads() { return proc_entries("/proc/self/task"); }
inline int open_descriptors() { return proc_entries("/proc/self/fd") - 1; }

// The threads before a test. A sanitizer's runtime starts a thread of its own along with
// the program's first new thread: one made and joined first keeps it out of the counts.
inline int threads_at_rest() {
    std::thread([] {}).join();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return threads();
}

// Waits (bounded) until the process has `count` threads again: a joined thread may take a
// moment to leave the task list.
inline bool threads_back_to(int count) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (threads() != count) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace zr_test
