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

// Lines with a UTC time stamp, from any thread.
class caster_log {
  public:
    explicit caster_log(FILE *out) : out_(out) {}
    void line(const std::string &text);

  private:
    std::mutex mutex_;
    FILE *out_;
};

struct caster_setup {
    caster_options options;
    std::string password;  // empty when every credential is accepted
    uint8_t key[16];
    std::shared_ptr<const rtcm3_file> file;  // null: the generated stream
};

// Serves until stop is set or the duration ends. Answers the process exit code.
int run_caster(const caster_setup &setup, caster_log &log, std::atomic<bool> &stop);

// The frame the client's decoder reads: "N", "K", the big-endian length, the AES-128-CBC
// ciphertext under key = IV = key. payload holds whole 16-byte blocks.
std::vector<uint8_t> encrypted_frame(const uint8_t *payload, size_t size, const uint8_t key[16]);

}  // namespace zr_tools
