// The worker thread: keeps the client logged in at the caster, reports the position, watches
// the socket, receives the correction stream into the frame decoder and logs in again after
// every receive failure, until the client is stopped. Every failure is logged; every failure
// that ends a pass is followed by a one-second pause. Nothing here allocates.
//
// The stop marks the client closed and signals the stop wake: every wait of the worker (the
// connect, the login answer, the receive, the pauses) ends at once, the step that was
// waiting fails, and the worker leaves without logging that failure.
#include <cerrno>
#include <cstring>

#include "client/client.h"
#include "client/frames.h"
#include "client/log_sites.h"
#include "client/retry_policy.h"
#include "client/statistics.h"
#include "link/caster_socket.h"
#include "link/context.h"
#include "link/events.h"
#include "link/gga_store.h"
#include "link/link_record.h"
#include "link/supervision.h"
#include "platform/monotonic.h"
#include "platform/reason.h"
#include "platform/ticks.h"
#include "zr_gnss_ntrip.h"
#include "zr_platform.h"
#include "zr_socket.h"

namespace zr {

namespace {

constexpr size_t error_text_size = 1024;
constexpr int32_t receive_size = 20480;

// A report is due once more than this many milliseconds have passed since the last one.
constexpr uint32_t report_period_ms = 900;

constexpr int32_t failure_pause_ms = 1000;
// No receive takes a chunk sooner than this after the one before.
constexpr int64_t chunk_pause_ns = 5 * 1000000;

// The loop test: the worker goes on while the client is neither closed nor stopped. The
// stop marks the state closed before it clears running, so running is read first: a test
// that finds running clear finds the closed state too, and the way out logs it.
bool keeps_running(const ntrip_client *client, int32_t *state) {
    const bool running = ntrip_running().load();
    *state = state_get(client);
    return running && *state <= NTRIP_STATE_STREAMING;
}

bool stopped(const ntrip_client *client) {
    int32_t state = 0;
    return !keeps_running(client, &state);
}

void pause(const ntrip_client *client, int32_t milliseconds) { link_pause(client, milliseconds); }

// The pause after a failure: when the client is not logged in, a new login follows it, and
// the application hears of the wait first.
void failure_pause(const ntrip_client *client, int32_t milliseconds) {
    if (state_get(client) < NTRIP_STATE_AUTHENTICATED)
        event_raise(client, ZR_NTRIP_EVENT_RETRY_WAIT, 0, milliseconds);
    pause(client, milliseconds);
}

// After a failed login attempt: the retry policy's pause when the caster refused it, or the
// end of the worker when the policy allows no more; otherwise the usual pause, when `always`.
void after_failed_login(ntrip_client *client, bool always) {
    const retry_step step = retry_after_failure(failure_pause_ms);
    if (step.give_up) {
        const int32_t refused = retry_refusals_in_a_row();
        log_emit(&client_log::gave_up, static_cast<int>(refused));
        worker_gives_up(client, refused, retry_last_refusal());
        return;
    }
    if (always || step.refused) failure_pause(client, step.pause_ms);
}

// The receive buffer, on the worker's stack for the worker's life. Every receive finds it all
// zero, as if cleared whole; only the bytes the last receive may have written (its first
// `written`) are cleared again, not all 20480 for a chunk of a few hundred.
struct receive_buffer {
    char bytes[receive_size];
    int32_t written;
    // The pause after a chunk: the next receive takes nothing before this time (monotonic_ns;
    // 0: no chunk yet).
    int64_t next_chunk_ns;
};

void clear_for_receive(receive_buffer &rx) {
    std::memset(rx.bytes, 0, static_cast<size_t>(rx.written));
    rx.written = 0;
}

// One pass: ready, report when due, socket check, receive. `err` is the loop's error text,
// never cleared between passes, so a line may show a reason an earlier step wrote. A failed
// step whose failure the stop caused logs nothing: the caller's loop test ends the worker.
void run_pass(ntrip_client *client, char (&err)[error_text_size], receive_buffer &rx) {
    if (zr_gnss_ntrip_ready(client, err, sizeof err) != 1) {
        if (stopped(client)) return;
        log_emit(&client_log::ready_fail, err);
        after_failed_login(client, true);
        return;
    }

    if (ticks_since(get_ticktime(), report_time_of(client)) > report_period_ms) {
        const int32_t r = zr_get_and_send_gga(client, err, sizeof err);
        if (r != ZR_GGA_SENT) {
            if (stopped(client)) return;
            log_emit(&client_log::gga_fail, static_cast<int>(r), err);
            event_raise(client, ZR_NTRIP_EVENT_REPORT_FAILED, 0, r,
                        r == ZR_GGA_ERR_EMPTY ? "" : err);
            // Before the first report of a login nothing may be received: the pass ends.
            // While streaming, a failed report ends nothing.
            if (state_get(client) <= NTRIP_STATE_AUTHENTICATED) {
                failure_pause(client, failure_pause_ms);
                if (stopped(client)) return;
                log_emit(&client_log::gga_retry);
                return;
            }
        }
    }

    if (zr_check_sk_status(client, err, sizeof err) != 1) {
        if (stopped(client)) return;
        log_emit(&client_log::sk_status_fail, err);
        after_failed_login(client, true);
        return;
    }

    // A check that found the link lost has logged in again. That login has not reported
    // yet, so its stream may not be read: receiving now would be refused and tear the fresh
    // login down. The next pass reports at once (the reconnection cleared the report time).
    if (state_get(client) != NTRIP_STATE_STREAMING) return;

    log_emit(&client_log::recv_start);
    clear_for_receive(rx);
    int32_t received = 0;
    bool new_login = false;
    const int32_t r =
        stream_receive(client, rx.bytes, receive_size, &received, &new_login, rx.next_chunk_ns);
    const int32_t recv_error = errno;
    // A new login's stream begins: a frame cut short by the lost connection is never
    // completed with its bytes.
    if (new_login) frames_reset();
    // A chunk wrote its count of bytes; after any other answer the whole buffer is taken as
    // written.
    rx.written =
        r == ZR_SK_OK && received > 0 && received <= receive_size ? received : receive_size;
    if (r == ZR_SK_OK && received > 0) {
        log_emit(&client_log::recv_success, static_cast<int>(r), static_cast<int>(received));
        // The 5 ms pause between chunks is kept by the next receive, which takes nothing
        // sooner: it waits for the stream first and then only for what is left of the 5 ms.
        // A stream slower than a chunk per 5 ms thus wakes the worker once per chunk, not
        // twice, and at a flood the chunk's own work counts into its pause.
        rx.next_chunk_ns = monotonic_ns() + chunk_pause_ns;
        process_enc_rtcm(reinterpret_cast<const uint8_t *>(rx.bytes), received);
        return;
    }
    if (stopped(client)) return;
    log_emit(&client_log::recv_fail, static_cast<int>(r), static_cast<int>(received));
    // No connection is held through the pause: the state says so, unless the client was
    // closed meanwhile.
    link_drop(client, reason{err, sizeof err});
    event_link_lost(client, r, recv_error);
    failure_pause(client, failure_pause_ms);
    if (zr_gnss_ntrip_reconnect(client, err, sizeof err) != 1 && !stopped(client)) {
        log_emit(&client_log::reconnect_fail, err);
        after_failed_login(client, false);
    }
}

}  // namespace

void *ntrip_client_controller(void *arg) {
    auto *client = static_cast<ntrip_client *>(arg);
    char err[error_text_size];
    std::memset(err, 0, sizeof err);
    receive_buffer rx;
    rx.written = receive_size;  // cleared whole before the first receive
    rx.next_chunk_ns = 0;
    event_worker_thread(true);
    // The start holds the cipher key until this worker is joined: the decoder copies it
    // once, here, and decrypts every frame of this run with that copy, taking no lock.
    frames_worker_start();
    log_emit(&client_log::worker_start);
    // Every start reports at its first pass: the time of a report made before the last stop
    // would otherwise hold back the first report of a new login. The sentence is kept.
    report_time_set(client, 0);
    // Armed before the first loop test: a stop that came earlier is seen by that test.
    link_wake_arm();

    int32_t state = 0;
    while (keeps_running(client, &state)) run_pass(client, err, rx);

    log_emit(&client_log::worker_out, static_cast<int>(state));
    int32_t close_code = ZR_SK_OK;
    caster_socket_close(client, reason{nullptr, 0}, &close_code);
    if (close_code != ZR_SK_OK) log_emit(&client_log::close_fail, static_cast<int>(close_code));
    link_wake_disarm();
    statistics_worker_end();
    event_worker_thread(false);
    return nullptr;
}

}  // namespace zr
