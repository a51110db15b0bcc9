// Link supervision: bring the client to the logged-in state, notice a connection that is no
// longer established and log in again, receive stream bytes while streaming.
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstdint>
#include <cstring>

#include "link/caster_socket.h"
#include "link/context.h"
#include "link/events.h"
#include "link/gga_store.h"
#include "link/link_record.h"
#include "link/log_sites.h"
#include "link/reasons.h"
#include "link/stream_start.h"
#include "link/supervision.h"
#include "platform/monotonic.h"
#include "platform/reason.h"
#include "platform/socket.h"
#include "zr_gnss_ntrip.h"
#include "zr_socket.h"

namespace {

// Inner reason buffers of the steps that wrap the reasons of the steps they call.
constexpr size_t ready_reason_size = 256;
constexpr size_t reconnect_reason_size = 256;
constexpr size_t check_reason_size = 128;

constexpr uint8_t tcp_established = 1;
constexpr uint8_t tcp_close_wait = 8;  // the peer closed its side

// No login of the library's client starts sooner than this after the one before, whichever
// step asks for it: a caster that accepts and hangs up at once would otherwise be called
// again and again without a pause.
constexpr int32_t login_spacing_ms = 1000;

// The longest time-out a socket option and a select()-style record take on every build
// (a 32-bit time_t included).
constexpr int64_t longest_timeout_s = INT32_MAX;

// Send and receive time-out of every caster socket, and the wait for stream bytes:
// broadcast_interval + 2 seconds, computed wide so that the largest intervals do not wrap to
// a negative time-out (which the platform takes as none at all), and capped.
int32_t stream_timeout_s(const ntrip_client *client) {
    const int64_t wanted = static_cast<int64_t>(client->broadcast_interval) + 2;
    return static_cast<int32_t>(wanted < longest_timeout_s ? wanted : longest_timeout_s);
}

// Spaces the logins of the library's client: waits until at least login_spacing_ms have
// passed since its previous login since the wake was armed (the first passes at once), ended
// early by the wake, then counts this one. True when the login may go ahead, false when the
// wake cut the wait short. Any other context is not spaced.
bool login_spaced(const ntrip_client *client) {
    if (zr::link_wake_fd(client) < 0) return true;
    zr::link_record &record = zr::library_record();
    if (record.spaced_before) {
        // Measured on the monotonic clock, so that a change of the wall clock neither skips
        // nor stretches the spacing.
        for (;;) {
            const int64_t passed = zr::monotonic_ms() - record.spaced_at;
            if (passed >= login_spacing_ms) break;
            if (!zr::link_pause(client, static_cast<int32_t>(login_spacing_ms - passed)))
                return false;
        }
    }
    record.spaced_before = true;
    record.spaced_at = zr::monotonic_ms();
    return true;
}

// What login_spaced would wait now, in milliseconds: 0 when the login may go ahead at once
// (the first since the wake was armed, a context that is not spaced, or the spacing passed).
int32_t login_spacing_left(const ntrip_client *client) {
    const zr::link_record &record = zr::library_record();
    if (zr::link_wake_fd(client) < 0 || !record.spaced_before) return 0;
    const int64_t passed = zr::monotonic_ms() - record.spaced_at;
    return passed >= login_spacing_ms ? 0 : static_cast<int32_t>(login_spacing_ms - passed);
}

// Bytes the kernel has received on sk that no receive has taken yet.
bool holds_unread_bytes(int32_t sk) {
    int unread = 0;
    return ::ioctl(sk, FIONREAD, &unread) == 0 && unread > 0;
}

// What ended a connection found no longer established, in the socket layer's terms: the
// pending socket error (ECONNRESET after a reset), else ZR_SK_ERR_CLOSED when the peer
// closed, else 0.
int32_t lost_code(int32_t sk, uint8_t tcp_state) {
    int error = 0;
    uint32_t length = sizeof error;
    if (zr_sk_getsockopt(sk, SOL_SOCKET, SO_ERROR, &error, &length) == ZR_SK_OK && error != 0)
        return error;
    return tcp_state == tcp_close_wait ? ZR_SK_ERR_CLOSED : 0;
}

}  // namespace

using namespace zr;

/* see zr_gnss_ntrip.h */
int32_t zr_gnss_ntrip_ready(ntrip_client *client, char *reason_text, uint32_t reason_size) {
    const reason why{reason_text, reason_size};
    char inner_text[ready_reason_size];
    const reason inner = reason_over(inner_text);
    log_emit(&link_log::ready_begin);
    if (client == nullptr) {
        reason_set(why, link_reason::ready_null);
        return 0;
    }
    const int32_t state = state_get(client);
    if (state >= NTRIP_STATE_CLOSED) {
        reason_set(why, link_reason::ready_closed);
        return 0;
    }
    if (state > NTRIP_STATE_CONNECTED) {
        log_emit(&link_log::ready_success, static_cast<int>(state));
        return 1;
    }

    // The application hears of every wait before a new login, this one too. The spacing's
    // wait ends at once on a stop, which the closed state then shows.
    const int32_t spacing_left = login_spacing_left(client);
    if (spacing_left > 0) event_raise(client, ZR_NTRIP_EVENT_RETRY_WAIT, 0, spacing_left);
    if (!login_spaced(client) || state_get(client) >= NTRIP_STATE_CLOSED) {
        reason_set(why, link_reason::ready_closed);
        return 0;
    }
    // sk_init writes the handle only on success, so a refused socket leaves the mark.
    const int32_t created = sk_init(&client->sk, inner, stream_timeout_s(client));
    if (created != ZR_SK_OK) {
        event_raise(client, ZR_NTRIP_EVENT_CONNECT_FAILED, 0, created, inner_text);
        reason_set(why, link_reason::ready_socket_fail, inner_text);
        return 0;
    }
    if (zr_gnss_ntrip_connect(client, inner_text, sizeof inner_text) != 1) {
        const int32_t closed = caster_socket_close(client, inner);
        reason_set(why, link_reason::ready_connect_fail, inner_text, static_cast<int>(closed));
        return 0;
    }
    if (zr_gnss_ntrip_authenticate(client, inner_text, sizeof inner_text) != 1) {
        caster_socket_close(client, inner);
        reason_set(why, link_reason::ready_login_fail, inner_text);
        return 0;
    }
    log_emit(&link_log::ready_success, static_cast<int>(state_get(client)));
    return 1;
}

/* see zr_gnss_ntrip.h */
int32_t zr_gnss_ntrip_reconnect(ntrip_client *client, char *reason_text, uint32_t reason_size) {
    const reason why{reason_text, reason_size};
    log_emit(&link_log::reconnect_begin);
    if (client == nullptr) {
        reason_set(why, link_reason::reconnect_null);
        return 0;
    }
    // One step tests and moves the state: a stop that marks the client closed in between
    // is never written over, so a stopped client opens no new connection.
    if (!state_worker_advance(client, state_moves::reconnecting)) {
        reason_set(why, link_reason::reconnect_closed);
        return 0;
    }
    char inner_text[reconnect_reason_size];
    reason_over(inner_text);
    // The first pass after a new login reports at once.
    report_time_set(client, 0);
    if (zr_gnss_ntrip_ready(client, inner_text, sizeof inner_text) != 1) {
        reason_set(why, link_reason::reconnect_ready_fail, inner_text);
        return 0;
    }
    log_emit(&link_log::reconnect_success, static_cast<int>(state_get(client)));
    return 1;
}

/* see zr_gnss_ntrip.h */
int32_t zr_check_sk_status(ntrip_client *client, char *reason_text, uint32_t reason_size) {
    const reason why{reason_text, reason_size};
    log_emit(&link_log::check_begin);
    if (client == nullptr) {
        reason_set(why, link_reason::check_null);
        return 0;
    }
    const uint8_t tcp_state = zr_sk_get_conn_state(client->sk);
    // A caster that closes (or resets) right after its last frames leaves them unread in the
    // socket, or kept by the login that received them with its answer: the connection still
    // serves the receive until they are taken, and the close is noticed at the first check
    // after that.
    if (tcp_state == tcp_established || holds_unread_bytes(client->sk) ||
        stream_start_holds(client)) {
        log_emit(&link_log::sk_connected);
        return 1;
    }
    char inner_text[check_reason_size];
    const reason inner = reason_over(inner_text);
    reason_set(inner, link_reason::not_established, static_cast<int>(tcp_state));
    log_emit(&link_log::disconnected, inner_text);
    const int32_t lost = lost_code(client->sk, tcp_state);
    link_drop(client, why);
    event_link_lost(client, lost, 0, inner_text);
    if (zr_gnss_ntrip_reconnect(client, inner_text, sizeof inner_text) != 1) {
        reason_set(why, link_reason::check_reconnect_fail, inner_text);
        return 0;
    }
    log_emit(&link_log::sk_connected);
    return 1;
}

/* see zr_gnss_ntrip.h */
int32_t zr_is_sk_connect(int32_t sk, char *reason_text, uint32_t reason_size) {
    const uint8_t tcp_state = zr_sk_get_conn_state(sk);
    if (tcp_state == tcp_established) return 1;
    reason_set(reason{reason_text, reason_size}, link_reason::not_established,
               static_cast<int>(tcp_state));
    return 0;
}

namespace zr {

int32_t stream_receive(ntrip_client *client, char *buf, int32_t size, int32_t *received,
                       bool *new_login, int64_t not_before_ns) {
    int32_t ignored = 0;
    if (received == nullptr) received = &ignored;
    bool fresh = false;
    if (new_login == nullptr) new_login = &fresh;
    *new_login = false;
    if (client == nullptr || state_get(client) != NTRIP_STATE_STREAMING) {
        *received = 0;
        return -1;
    }
    const int wake = link_wake_fd(client);
    // Kept bytes are handed out at once. They are a login's first, once per login; the pause
    // between chunks bounds the worker's wake-ups on a flood and is kept where the socket's
    // bytes are taken (sk_recv_wait), the one place that enforces it.
    if (stream_start_take(client, buf, size, received, new_login)) return ZR_SK_OK;
    *received = 0;
    const timeval wait{stream_timeout_s(client), 0};
    if (!stream_start_filtering(client))
        return sk_recv_wait(client->sk, buf, size, wait, received, wake, not_before_ns);
    // While the login's header text lasts, what the socket brings goes through its filter; a
    // receive that brought header text alone waits on for the stream, within one time-out.
    // At most size bytes are received, so that they fit buf should the filter be gone.
    const int64_t until_ms = monotonic_ms() + int64_t{wait.tv_sec} * 1000;
    uint8_t chunk[stream_start_chunk];
    const int32_t chunk_size =
        size < static_cast<int32_t>(sizeof chunk) ? size : static_cast<int32_t>(sizeof chunk);
    for (;;) {
        timeval left = wait;
        const int64_t left_ms = until_ms - monotonic_ms();
        if (left_ms <= 0) return ZR_SK_ERR_TIMEOUT;
        if (left_ms < int64_t{wait.tv_sec} * 1000) {
            const int32_t ms = static_cast<int32_t>(left_ms);
            left.tv_sec = ms / 1000;
            left.tv_usec = (ms % 1000) * 1000;
        }
        int32_t got = 0;
        const int32_t r =
            sk_recv_wait(client->sk, chunk, chunk_size, left, &got, wake, not_before_ns);
        // Bytes the caster sent before it closed are the stream's, a held line among them:
        // they are handed out, and the close is met by the next receive.
        const bool closed = r == ZR_SK_ERR_CLOSED;
        if (r != ZR_SK_OK && !closed) return r;
        const size_t n = r == ZR_SK_OK && got > 0 ? static_cast<size_t>(got) : 0;
        if (!stream_start_filter_bytes(client, chunk, n, closed)) {
            if (closed) return r;
            std::memcpy(buf, chunk, n);
            *received = static_cast<int32_t>(n);
            return r;
        }
        if (stream_start_take(client, buf, size, received, new_login)) return ZR_SK_OK;
        if (closed) return r;
    }
}

}  // namespace zr

/* see zr_gnss_ntrip.h */
int32_t zr_gnss_ntrip_recv(ntrip_client *client, char *buf, int32_t size, int32_t *received) {
    return stream_receive(client, buf, size, received, nullptr);
}
