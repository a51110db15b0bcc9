// The caster's connections: the listening socket, one thread per client, the login, the
// position reports, the encrypted frames and the faults, and the log of it all.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "tools/caster/caster_options.h"
#include "tools/caster/sources.h"

namespace zr_tools {

// Lines with a UTC time stamp, from any thread: on standard error, or in a file that SIGHUP
// has reopened (after logrotate moved it away).
class caster_log {
  public:
    caster_log() = default;
    ~caster_log();
    caster_log(const caster_log &) = delete;
    caster_log &operator=(const caster_log &) = delete;
    // Appends to the file from now on (created readable by its owner only); false with the
    // reason when it cannot be written.
    bool open(const std::string &path, std::string &reason);
    // Opens the file anew by its name, and says so in it.
    void reopen();
    void line(const std::string &text);

  private:
    std::mutex mutex_;
    FILE *out_ = stderr;
    std::string path_;
};

struct caster_setup {
    caster_options options;
    std::string password;  // empty when every credential is accepted
    uint8_t key[16];
    std::shared_ptr<const rtcm3_file> file;  // null: the generated stream
};

// Serves until stop is set or the duration ends; reopens the log whenever hangup is set.
// Answers the process exit code.
int run_caster(const caster_setup &setup, caster_log &log, std::atomic<bool> &stop,
               std::atomic<bool> &hangup);

// The frame the client's decoder reads: "N", "K", the big-endian length, the AES-128-CBC
// ciphertext under key = IV = key. payload holds whole 16-byte blocks.
std::vector<uint8_t> encrypted_frame(const uint8_t *payload, size_t size, const uint8_t key[16]);

}  // namespace zr_tools
