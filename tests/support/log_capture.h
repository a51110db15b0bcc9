// Collects the library's log lines in a test: installs a callback at a threshold for the
// life of the object and hands out what arrived.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zr_platform.h"

namespace zr_test {

// Which lines a capture keeps. A started client's worker writes lines of its own at any
// time; a test that looks at what its own calls wrote keeps only the lines of its thread.
enum class capture_from { every_thread, this_thread };

class log_capture {
  public:
    explicit log_capture(uint32_t threshold = 0, capture_from from = capture_from::every_thread) {
        {
            std::lock_guard<std::mutex> g(mutex());
            only_thread() = from == capture_from::this_thread;
            owner() = std::this_thread::get_id();
        }
        clear();
        zr_ntrip_log_start(threshold, &receive);
    }
    ~log_capture() { zr_ntrip_log_stop(); }
    log_capture(const log_capture &) = delete;
    log_capture &operator=(const log_capture &) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> g(mutex());
        return store();
    }
    void clear() {
        std::lock_guard<std::mutex> g(mutex());
        store().clear();
    }
    bool contains(const std::string &line) const {
        for (const auto &l : lines())
            if (l == line) return true;
        return false;
    }
    // Index of the first line equal to `line` at or after `from`, or -1.
    int index_of(const std::string &line, size_t from = 0) const {
        auto all = lines();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i] == line) return static_cast<int>(i);
        return -1;
    }
    // Lines that start with "<number> [".
    std::vector<std::string> numbered(int number) const {
        std::vector<std::string> out;
        std::string head = std::to_string(number) + " [";
        for (const auto &l : lines())
            if (l.compare(0, head.size(), head) == 0) out.push_back(l);
        return out;
    }

    static void receive(const char *line, uint32_t length) {
        std::lock_guard<std::mutex> g(mutex());
        if (only_thread() && std::this_thread::get_id() != owner()) return;
        store().emplace_back(line, length);
    }

  private:
    // Written and read under the mutex.
    static bool &only_thread() {
        static bool b = false;
        return b;
    }
    static std::thread::id &owner() {
        static std::thread::id id;
        return id;
    }
    static std::mutex &mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string> &store() {
        static std::vector<std::string> s;
        return s;
    }
};

}  // namespace zr_test
