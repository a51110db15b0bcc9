// Shared pieces of the caster link tests: subscription settings, a client context built from
// them, a client at a loopback caster of its own (the one setup of the tests) and its first
// steps, and the cut of a reason to a buffer.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "build_key.h"
#include "caster_sessions.h"
#include "link/context.h"
#include "link/gga_store.h"
#include "link/stream_start.h"
#include "log_capture.h"
#include "loopback_caster.h"
#include "platform/socket.h"
#include "refusing_port.h"
#include "zr_gnss_ntrip.h"
#include "zr_ntrip.h"
#include "zr_socket.h"

namespace zr_test {

using namespace std::chrono_literals;

// The subscription of a test, as text.
struct link_settings {
    std::string url = "127.0.0.1";
    int32_t port = 0;
    std::string mountpoint = "RTCM3_MOUNT";
    int32_t broadcast_interval = 1;
    std::string user = "rover7";
    std::string passwd = "s3cret-pass";
    std::string device_id = "dev-0001";
    std::string device_type = "android-test";

    ntrip_settings record() const {
        ntrip_settings s;
        std::memset(&s, 0, sizeof s);
        put(s.url, url);
        s.port = port;
        put(s.mountpoint, mountpoint);
        s.broadcast_interval = broadcast_interval;
        put(s.user, user);
        put(s.passwd, passwd);
        put(s.device_id, device_id);
        put(s.device_type, device_type);
        return s;
    }

    template <size_t N>
    static void put(char (&field)[N], const std::string &text) {
        std::memcpy(field, text.data(), text.size() < N ? text.size() : N - 1);
    }
};

// A client context of the test's own: zero-filled, no socket, fields and lock from the
// settings through zr_ntrip_init. The destructor closes a socket left open, leaves the
// context's link record as a new context finds it (no sentence, report time 0, no stream
// start), so that a context made later at the same address finds it so whatever the order,
// and releases the lock.
struct link_client {
    ntrip_client c;

    explicit link_client(const link_settings &s) {
        std::memset(&c, 0, sizeof c);
        c.sk = NTRIP_NO_SOCKET;
        const ntrip_settings record = s.record();
        zr_ntrip_init(&c, &record);
    }
    ~link_client() {
        if (c.sk != NTRIP_NO_SOCKET) ::close(c.sk);
        zr::stream_start_drop(&c);
        zr::gga_store_clear(&c);
        zr::report_time_set(&c, 0);
        zr_mutex_destroy(&c.gga_lock);
    }
    link_client(const link_client &) = delete;
    link_client &operator=(const link_client &) = delete;

    int32_t state() const { return zr::state_get(&c); }
    void set_state(int32_t s) { zr::state_set(&c, s); }

    // Puts a sentence into this context's GGA store, under its lock.
    void store_gga(const std::string &sentence) {
        zr::gga_store_put(&c, sentence.data(), sentence.size());
    }
};

// What a reason buffer of `size` bytes keeps of `text`.
inline std::string cut(const std::string &text, size_t size) {
    return text.substr(0, size == 0 ? 0 : size - 1);
}

// A caster that serves the settings' mount point and credentials.
inline caster_config caster_for(const link_settings &s, caster_session session = {}) {
    caster_config config;
    config.key = build_key();
    config.mountpoint = s.mountpoint;
    config.user = s.user;
    config.password = s.passwd;
    config.sessions = {session};
    return config;
}

// Sessions of the caster's script.
inline caster_session answering(caster_answer answer, std::string custom = "") {
    caster_session session;
    session.answer = answer;
    session.custom_answer = std::move(custom);
    return session;
}

inline caster_session ending(session_end end) {
    caster_session session;
    session.end = end;
    return session;
}

// A client at a loopback caster of its own, which serves the client's settings: s (its port
// the caster's, plus port_above, of which only the low 16 bits may count), the caster, the
// client built from s. The worker's first steps are members; each answers true when it
// succeeded.
struct caster_link {
    link_settings s;
    loopback_caster caster;
    link_client client;

    explicit caster_link(caster_session session = {}, link_settings settings = {})
        : caster_link(settings, caster_for(settings, std::move(session))) {}
    caster_link(link_settings settings, caster_config config, int32_t port_above = 0)
        : s(std::move(settings)),
          caster(std::move(config)),
          client(at_port(s, caster.port() + port_above)) {}

    // A new socket connected to the caster, no login yet (NTRIP_STATE_CONNECTED).
    bool connect(char *why, uint32_t size) {
        return zr::sk_init(&client.c.sk, zr::reason{why, size}, 3) == ZR_SK_OK &&
               zr_gnss_ntrip_connect(&client.c, why, size) == 1;
    }
    // Logged in (NTRIP_STATE_AUTHENTICATED).
    bool log_in() {
        char why[256] = "";
        return zr_gnss_ntrip_ready(&client.c, why, sizeof why) == 1;
    }
    // Logged in and reported once; the caster has written the frames of its session.
    bool stream(std::chrono::milliseconds limit = 10s) {
        char why[256] = "";
        return log_in() && zr_gnss_ntrip_send_nmea(&client.c, "$GPGGA,1", why, sizeof why) == 1 &&
               caster.wait_stream_written(0, limit);
    }
    // Closes the client's connected socket behind the library's back and waits until the
    // caster has taken the connection and seen the close.
    bool hang_up() {
        ::close(client.c.sk);
        client.c.sk = NTRIP_NO_SOCKET;
        return caster.wait_connections(1, 5s) &&
               caster.wait_sessions_ended(caster.connections(), 5s);
    }

  private:
    static const link_settings &at_port(link_settings &s, int32_t port) {
        s.port = port;
        return s;
    }
};

// A port on 127.0.0.1 where nothing listens (see refusing_port).
inline int32_t refused_port() { return refusing_port(); }

// Polls the kernel's TCP state of sk until it is `wanted` (bounded).
inline bool wait_tcp_state(int32_t sk, uint8_t wanted, std::chrono::milliseconds limit = 5s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (zr_sk_get_conn_state(sk) == wanted) return true;
        usleep(5000);
    }
    return false;
}

// The log from here on, without the line that switched it on.
struct link_log : log_capture {
    link_log() { clear(); }
};

// True when fd is not an open descriptor.
inline bool is_closed_fd(int fd) { return fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

}  // namespace zr_test
