// The process's one client run through the application interface against the loopback
// caster: what it delivers, how long a stop takes, the descriptors it holds, and what it
// must have delivered for the bytes the caster wrote. Shared by the fault, concurrency and
// soak tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client_settings.h"
#include "crypto/cipher_key.h"
#include "frame_model.h"
#include "loopback_caster.h"
#include "pattern.h"
#include "proc_counts.h"
#include "zr_ntrip.h"

namespace zr_test {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

inline const char test_gga[] =
    "$GPGGA,083552.00,3112.518576,N,12127.901251,E,1,08,1.0,15.2,M,9.8,M,,*6A";

// Resident set size in KiB, from /proc/self/statm.
inline long resident_kib() {
    FILE *f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return -1;
    long pages = 0;
    long resident = 0;
    const int got = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    return got == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// Every delivery of the rtcm callback, in order.
class deliveries {
  public:
    static void on_rtcm(const char *data, uint32_t length) {
        const auto *p = reinterpret_cast<const uint8_t *>(data);
        std::lock_guard<std::mutex> g(mutex());
        store().emplace_back(p, p + length);
        count().fetch_add(1);
    }
    static std::vector<std::vector<uint8_t>> all() {
        std::lock_guard<std::mutex> g(mutex());
        return store();
    }
    static size_t size() { return count().load(); }
    static void clear() {
        std::lock_guard<std::mutex> g(mutex());
        store().clear();
        count() = 0;
    }
    // Waits (bounded) until at least n deliveries arrived.
    static bool wait_for(size_t n, std::chrono::milliseconds limit) {
        const auto until = steady::now() + limit;
        while (size() < n) {
            if (steady::now() >= until) return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

  private:
    static std::mutex &mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::vector<uint8_t>> &store() {
        static std::vector<std::vector<uint8_t>> s;
        return s;
    }
    static std::atomic<size_t> &count() {
        static std::atomic<size_t> c{0};
        return c;
    }
};

inline cipher_key client_key() {
    cipher_key key;
    zr::cipher_key_copy(key.data());
    return key;
}

// The subscription of these tests: the shared good settings aimed at a caster on loopback,
// with the smallest interval (stream time-out 3 seconds).
inline ntrip_settings settings_for(const std::string &host, uint16_t port) {
    ntrip_settings s = good_settings();
    std::memset(s.url, 0, sizeof s.url);
    std::strncpy(s.url, host.c_str(), sizeof s.url - 1);
    s.port = port;
    return s;
}

// A caster that serves those settings with the given sessions.
inline caster_config caster_serving(std::vector<caster_session> sessions) {
    const ntrip_settings s = good_settings();
    caster_config config;
    config.key = client_key();
    config.mountpoint = s.mountpoint;
    config.user = s.user;
    config.password = s.passwd;
    config.sessions = std::move(sessions);
    return config;
}

// A port on 127.0.0.1 where nothing listens (bound once by a caster, then released).
inline uint16_t refused_loopback_port() {
    loopback_caster probe(caster_config{});
    return probe.port();
}

inline frame_stream stream_of(size_t frames, size_t payload, uint32_t seed) {
    frame_stream s;
    s.source = pattern(frames * payload, seed);
    s.payload_size = payload;
    return s;
}

// What the decoder must deliver for the bytes the caster wrote on one connection: the
// frames the byte-by-byte model completes, decrypted. The decoder starts each connection
// afresh (reset at every login).
inline std::vector<std::vector<uint8_t>> model_deliveries(const std::vector<uint8_t> &wire,
                                                          const cipher_key &key) {
    frame_model model;
    model.keep_log = false;
    model.feed(wire.data(), static_cast<int32_t>(wire.size()));
    std::vector<std::vector<uint8_t>> out;
    for (const auto &cipher : model.completed)
        out.push_back(loopback_caster::delivery_of_ciphertext(cipher, key));
    return out;
}

// Checks that every delivery is the one due at its place: the connections in order, each
// contributing a prefix of what the bytes it wrote make the decoder deliver; with `whole`
// all of it, but for the last connection, which a stop may cut (a reset may destroy bytes
// in flight). Answers the deliveries matched.
inline size_t expect_no_corrupted_delivery(const loopback_caster &caster, bool whole) {
    const auto got = deliveries::all();
    const cipher_key key = client_key();
    size_t at = 0;
    for (size_t c = 0; c < caster.connections(); ++c) {
        const auto due = model_deliveries(caster.wire(c), key);
        size_t j = 0;
        while (j < due.size() && at < got.size() && got[at] == due[j]) {
            ++at;
            ++j;
        }
        if (whole && c + 1 < caster.connections())
            EXPECT_EQ(j, due.size()) << "connection " << c << " delivered " << j << " of "
                                     << due.size() << " frames it wrote whole";
    }
    EXPECT_EQ(at, got.size()) << "delivery " << at << " (" << (at < got.size() ? got[at].size() : 0)
                              << " bytes) is none of the frames due at its place";
    return at;
}

// Starts the process's client (consent given) with the deliveries recorder and hands in a
// position so that it reports and streams once logged in.
inline void start_client(const ntrip_settings &s) {
    deliveries::clear();
    zr_ntrip_setUserAgreePrivacy(1);
    ASSERT_EQ(zr_ntrip_start(&s, &deliveries::on_rtcm), 1);
    ASSERT_EQ(zr_ntrip_send_nmea(test_gga), 1);
}

// Stops it and answers how long the stop took.
inline std::chrono::milliseconds timed_stop() {
    const auto t0 = steady::now();
    EXPECT_EQ(zr_ntrip_stop(), 1);
    return std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - t0);
}

// Slow runs (valgrind) stretch the bounds of these tests by ZRNTRIP_TIME_SCALE (a factor).
inline int time_scale() {
    const char *text = std::getenv("ZRNTRIP_TIME_SCALE");
    const int k = text != nullptr ? std::atoi(text) : 1;
    return k > 0 ? k : 1;
}

// The bound a test allows a stop: the library returns within 100 ms wherever the worker
// is; sanitizers and a loaded machine get a wide margin.
inline const std::chrono::milliseconds prompt_stop{1500 * time_scale()};

// Waits (bounded) for a condition polled every few milliseconds.
template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit) {
    const auto until = steady::now() + limit;
    while (!pred()) {
        if (steady::now() >= until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

}  // namespace zr_test
