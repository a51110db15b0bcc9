// The start and stop sequences of the library's client: the worker thread is made and
// joined here, and the cipher key is held from the one to the other. Both run under the
// phase word, whichever layer asks for them, so one worker at most exists at any time.
#include "client/client.h"
#include "client/frames.h"
#include "client/log_sites.h"
#include "crypto/cipher_key.h"
#include "link/context.h"
#include "platform/thread_marks.h"
#include "platform/wake.h"
#include "zr_ntrip.h"

namespace zr {
namespace {

// Written and joined only by the thread that holds the phase (starting or stopping).
zr_thread_handle controller_thread;
bool controller_created = false;

// A stop asked on the starting thread while the phase is starting (from the log callback
// of the start): the start carries it out before it returns. Only that thread touches it
// while the phase is starting; the phase word orders it for the next start.
struct pending_stop {
    bool asked = false;
    const log_line<> *announce = nullptr;
};
pending_stop pending;

// One atomic step from one phase to the next: true when the phase was `from`.
bool take_phase(run_phase from, run_phase to) {
    return ntrip_started().compare_exchange_strong(from, to);
}

void *worker_main(void *arg) {
    thread_mark_set(mark_worker, true);
    return ntrip_client_controller(arg);
}

// Initialises the library's client and creates its worker. False when the worker could
// not be created: everything is undone.
bool start_sequence(const ntrip_settings *settings, zr_ntrip_callback cb) {
    ntrip_client *client = client_instance();
    zr_ntrip_init(client, settings);
    // A frame left half gathered by the previous run must not be completed with this
    // run's bytes; every login of this run drops a half frame as well.
    frames_reset();
    rtcm_callback().store(cb, std::memory_order_release);
    log_emit(&client_log::rtcm_start);
    // The worker reads the key at every login and frame: it stays as it is until the join.
    cipher_key_hold();
    if (zr_create_thread(&controller_thread, &worker_main, client) != 1) {
        controller_created = false;
        cipher_key_release();
        rtcm_callback().store(nullptr, std::memory_order_release);
        zr_ntrip_uninit(client);
        return false;
    }
    controller_created = true;
    log_emit(&client_log::rtcm_start_succ);
    return true;
}

// Marks the client closed, wakes and joins the worker, clears the context.
void stop_sequence() {
    ntrip_client *client = client_instance();
    if (is_init_get(client)) {
        state_set(client, NTRIP_STATE_CLOSED);
        ntrip_running().store(false);
    }
    rtcm_callback().store(nullptr, std::memory_order_release);
    // Every wait of the worker ends now, so the join does not wait out a time-out.
    stop_wake_signal();
    if (controller_created) {
        zr_thread_join(&controller_thread);
        controller_created = false;
    }
    cipher_key_release();
    zr_ntrip_uninit(client);
    log_emit(&client_log::stop_sequence_done, state_get(client));
    log_emit(&client_log::rtcm_stop);
}

}  // namespace

bool on_worker_thread() { return thread_marked(mark_worker); }

/* see client.h */
start_result client_start(const ntrip_settings *settings, zr_ntrip_callback callback,
                          const log_line<> *announce) {
    if (!take_phase(phase_stopped, phase_starting)) return start_result::busy;
    pending = pending_stop{};
    thread_mark_set(mark_starting, true);
    const bool created = start_sequence(settings, callback);
    if (created && announce != nullptr) log_emit(announce);
    thread_mark_set(mark_starting, false);
    const pending_stop asked = pending;
    pending = pending_stop{};
    if (!created) {
        // Cut short: a stop asked meanwhile finds nothing left to stop.
        ntrip_started().store(phase_stopped);
        return start_result::no_worker;
    }
    if (!asked.asked) {
        ntrip_started().store(phase_started);
        return start_result::started;
    }
    ntrip_started().store(phase_stopping);
    if (asked.announce != nullptr) log_emit(asked.announce);
    stop_sequence();
    ntrip_started().store(phase_stopped);
    return start_result::started;
}

/* see client.h */
stop_result client_stop(bool only_if_started, const log_line<> *announce) {
    // The worker would wait for itself in the join: the stop must come from another thread.
    if (thread_marked(mark_worker)) return stop_result::on_worker;
    // The start on this thread cannot go on while the stop waits for it: it carries the
    // stop out itself, once it has its worker.
    if (thread_marked(mark_starting)) {
        if (pending.asked) return stop_result::not_started;
        pending = pending_stop{true, announce};
        return stop_result::deferred;
    }
    for (;;) {
        if (take_phase(phase_started, phase_stopping)) break;
        if (!only_if_started && take_phase(phase_stopped, phase_stopping)) break;
        const run_phase now = ntrip_started().load();
        if (now == phase_stopping || (now == phase_stopped && only_if_started))
            return stop_result::not_started;
        // A start that is creating its worker on another thread ends in a moment, either
        // way: wait for it, so that the stop sequence never runs beside the start sequence.
        if (now == phase_starting) zr_sleep_ms(1);
    }
    if (announce != nullptr) log_emit(announce);
    stop_sequence();
    ntrip_started().store(phase_stopped);
    return stop_result::stopped;
}

}  // namespace zr

using namespace zr;

/* see zr_ntrip.h */
int32_t zr_ntrip_start_rtcm(const ntrip_settings *settings, zr_ntrip_callback cb) {
    switch (client_start(settings, cb, nullptr)) {
        case start_result::started:
            return 1;
        case start_result::busy:
            log_emit(client_log::rtcm_start_busy);
            return 0;
        case start_result::no_worker:
            break;
    }
    return 0;
}

/* see zr_ntrip.h */
int32_t zr_ntrip_stop_rtcm(void) {
    switch (client_stop(false, nullptr)) {
        case stop_result::stopped:
        case stop_result::deferred:
            return 1;
        case stop_result::on_worker:
            log_emit(client_log::rtcm_stop_on_worker);
            return 0;
        case stop_result::not_started:
            break;
    }
    return 0;
}

/* see zr_ntrip.h */
int32_t zr_ntrip_ConnectState(void) {
    return ntrip_running().load() ? state_get(client_instance()) : 0;
}
