// The client's life: the process's client context and its words, init and uninit, the start
// and stop sequences under the phase word, and the client operations beneath the
// application interface. Every move of a word names its row of client/lifecycle.h (the
// state's rows are in link/context.h), so the trace and the debug check see each one.
//
// The worker thread is made and joined here, and the cipher key is held from the one to the
// other. Both sequences run under the phase word, whichever layer asks for them, so one
// worker at most exists at any time.
#include <atomic>
#include <bit>

#include "client/client.h"
#include "client/frames.h"
#include "client/lifecycle.h"
#include "client/log_sites.h"
#include "client/retry_policy.h"
#include "client/settings.h"
#include "client/statistics.h"
#include "crypto/cipher_key.h"
#include "link/context.h"
#include "link/link_record.h"
#include "link/events.h"
#include "platform/thread_marks.h"
#include "zr_ntrip.h"

namespace zr {
namespace {

// Written by zr_ntrip_setUserAgreePrivacy, read by every gated call, on any thread.
std::atomic<int32_t> user_agree_privacy{0};
std::atomic<run_phase> phase{phase_stopped};
std::atomic<bool> running{false};
std::atomic<zr_ntrip_callback> correction_callback{nullptr};

// Set once by the layer above, before the first start; read by each worker as it ends.
std::atomic<void (*)()> worker_exit_hook{nullptr};

// Written and joined only by the thread that holds the phase (starting or stopping).
zr_thread_handle worker_thread;
bool worker_created = false;

// A stop asked on the starting thread while the phase is starting (from the log callback
// of the start): the start carries it out before it returns. Only that thread touches it
// while the phase is starting; the phase word orders it for the next start.
struct pending_stop {
    bool asked = false;
    const log_line<> *announce = nullptr;
};
pending_stop pending;

// A worker ended by a withdrawal of consent made on it (from a callback) cannot join itself:
// its join is owed to the next start or stop, which takes the phase first. Set by that
// worker while it holds the phase, cleared by the thread that joins it.
std::atomic<bool> join_owed{false};

// A withdrawal made on the worker while a start on another thread still holds the phase:
// that start carries the stop out once it has moved the phase on (see withdraw_on_worker).
std::atomic<bool> withdrawn_in_start{false};

// The moves of the words, each by its row.

// One atomic step from the row's one phase to its next: true when the phase was that one.
bool phase_take(const move_row &row) {
    run_phase expected = static_cast<run_phase>(std::countr_zero(row.from));
    if (!phase.compare_exchange_strong(expected, static_cast<run_phase>(row.to))) return false;
    move_record(row, expected);
    return true;
}

// A move of the phase by the thread that holds it (starting or stopping).
void phase_move(const move_row &row) {
    const run_phase before = phase.exchange(static_cast<run_phase>(row.to));
    if (before != row.to) move_record(row, before);
}

void running_move(const move_row &row) {
    const bool to = row.to != 0;
    const bool before = running.exchange(to);
    if (before != to) move_record(row, before);
}

void callback_move(const move_row &row, zr_ntrip_callback cb) {
    const bool before = correction_callback.exchange(cb, std::memory_order_acq_rel) != nullptr;
    if (before != (row.to != 0)) move_record(row, before);
}

// The hold is crypto's word; while the phase is held it is held exactly when a worker was
// created and not yet joined, which is what `held_before` says.
void key_move(const move_row &row, bool held_before) {
    if (row.to != 0) cipher_key_hold();
    else cipher_key_release();
    if (held_before != (row.to != 0)) move_record(row, held_before);
}

void *worker_main(void *arg) {
    thread_mark_set(mark_worker, true);
    void *result = ntrip_client_controller(arg);
    if (void (*hook)() = worker_exit_hook.load(std::memory_order_acquire)) hook();
    return result;
}

// Initialises the library's client and creates its worker. False when the worker could
// not be created: everything is undone.
bool start_sequence(const ntrip_settings *settings, zr_ntrip_callback cb) {
    ntrip_client *client = client_instance();
    zr_ntrip_init(client, settings);
    // A frame left half gathered by the previous run must not be completed with this
    // run's bytes; every login of this run drops a half frame as well.
    frames_reset();
    statistics_start();
    retry_policy_start();
    event_observer_set(&statistics_event);
    callback_move(client_moves::callback_stored, cb);
    log_emit(&client_log::rtcm_start);
    // The worker reads the key at every login and frame: it stays as it is until the join.
    key_move(client_moves::key_held, false);
    if (zr_create_thread(&worker_thread, &worker_main, client) != 1) {
        worker_created = false;
        key_move(client_moves::key_freed_no_worker, true);
        callback_move(client_moves::callback_dropped, nullptr);
        zr_ntrip_uninit(client);
        return false;
    }
    worker_created = true;
    log_emit(&client_log::rtcm_start_succ);
    return true;
}

// Marks the client closed and wakes every wait of its worker: from here on no correction
// and no event reaches the application, no report or login goes out, and the worker leaves
// at its next loop test. Any thread; a thread other than the worker also waits for a
// delivery in progress on the worker to end.
void stop_mark() {
    ntrip_client *client = client_instance();
    if (is_init_get(client)) {
        state_app_set(client, state_moves::closed);
        running_move(client_moves::running_off_by_stop);
    }
    callback_move(client_moves::callback_cleared, nullptr);
    // Every wait of the worker ends now, so the join does not wait out a time-out.
    link_wake_signal();
    if (!thread_marked(mark_worker)) deliveries_quiesce();
}

// Joins the worker, when one was created, and clears the context. By the phase's holder.
void stop_join() {
    ntrip_client *client = client_instance();
    const bool had_worker = worker_created;
    if (worker_created) {
        zr_thread_join(&worker_thread);
        worker_created = false;
    }
    join_owed.store(false);
    key_move(client_moves::key_freed, had_worker);
    zr_ntrip_uninit(client);
}

// Marks the client closed, wakes and joins the worker, clears the context.
void stop_sequence() {
    stop_mark();
    stop_join();
    log_emit(&client_log::stop_sequence_done, state_get(client_instance()));
    log_emit(&client_log::rtcm_stop);
}

// A withdrawal of consent made on the worker, from one of its callbacks: the client is
// marked closed at once, so the worker ends when the callback returns; the join is left to
// whichever thread holds the phase next. Nothing here waits for another thread.
void withdraw_on_worker() {
    stop_mark();
    for (;;) {
        if (phase_take(client_moves::withdrawn_on_worker)) {
            join_owed.store(true);
            phase_move(client_moves::join_left);
            return;
        }
        // Stopping: that stop joins this worker. Stopped: the withdrawal was seen already.
        if (phase.load() != phase_starting) return;
        // A start on another thread still holds the phase. It reads the flag after it moves
        // the phase on; if the phase has moved already, the flag may come too late for it,
        // so the move is tried again.
        withdrawn_in_start.store(true);
        if (phase.load() == phase_starting) return;
    }
}

}  // namespace

ntrip_client *client_instance() { return library_client(); }
std::atomic<run_phase> &client_phase() { return phase; }
std::atomic<bool> &ntrip_running() { return running; }
std::atomic<zr_ntrip_callback> &rtcm_callback() { return correction_callback; }

void consent_store(int32_t agree) {
    const int32_t before = user_agree_privacy.exchange(agree, std::memory_order_seq_cst);
    if ((before != 0) != (agree != 0))
        move_record(agree != 0 ? client_moves::consent_on : client_moves::consent_off, before);
    if (agree != 0) return;
    // Without consent no position goes on to the caster: a client that runs is stopped. On
    // the worker it ends once the callback returns; on the starting thread the start
    // carries the stop out, as it does a stop made there; elsewhere the stop runs to its
    // join before this returns.
    if (thread_marked(mark_worker)) withdraw_on_worker();
    else client_stop(true, nullptr);
}

bool consent_given() { return user_agree_privacy.load(std::memory_order_acquire) != 0; }

bool on_worker_thread() { return thread_marked(mark_worker); }

// The retry policy's end is a stop made on the worker, as a withdrawal of consent there, but
// the application hears of it: the client stops running first, so that from the move to 0
// on the state reads 0 and a sentence is refused, as after a stop.
void worker_gives_up(const ntrip_client *client, int32_t refusals, const char *reason) {
    running_move(client_moves::running_off_by_give_up);
    event_raise_stopped(client, ZR_NTRIP_EVENT_STATE_CHANGED);
    event_raise_stopped(client, ZR_NTRIP_EVENT_GAVE_UP, refusals, reason);
    withdraw_on_worker();
}

void worker_exit_hook_set(void (*hook)()) {
    worker_exit_hook.store(hook, std::memory_order_release);
}

/* see client.h */
start_result client_start(const ntrip_settings *settings, zr_ntrip_callback callback,
                          const log_line<> *announce, bool gated) {
    while (!phase_take(client_moves::start_begins)) {
        // A stop joining a worker that a withdrawal ended is done in a moment.
        if (phase.load() != phase_joining) return start_result::busy;
        zr_sleep_ms(1);
    }
    // A withdrawal between the caller's consent check and the phase taken above found the
    // client stopped and stopped nothing: it is seen here (the withdrawal's store and the
    // phase's compare-and-exchange are sequentially consistent, so of a withdrawal and a
    // start at once, one sees the other). A later one finds the phase starting and waits to
    // stop what this start makes.
    if (gated && user_agree_privacy.load(std::memory_order_seq_cst) == 0) {
        phase_move(client_moves::start_refused);
        return start_result::no_consent;
    }
    // A worker that a withdrawal of consent ended is joined before a new one is made.
    if (join_owed.load()) stop_join();
    withdrawn_in_start.store(false);
    pending = pending_stop{};
    thread_mark_set(mark_starting, true);
    const bool created = start_sequence(settings, callback);
    if (created && announce != nullptr) log_emit(announce);
    thread_mark_set(mark_starting, false);
    const pending_stop asked = pending;
    pending = pending_stop{};
    if (!created) {
        // Cut short: a stop asked meanwhile finds nothing left to stop.
        phase_move(client_moves::start_undone);
        return start_result::no_worker;
    }
    if (!asked.asked) {
        phase_move(client_moves::start_done);
        // Consent withdrawn from a callback on the worker meanwhile: the client was marked
        // closed, and is stopped here unless that worker took the phase itself.
        if (withdrawn_in_start.exchange(false) && phase_take(client_moves::stop_begins)) {
            stop_sequence();
            phase_move(client_moves::stop_done);
        }
        return start_result::started;
    }
    phase_move(client_moves::start_stops);
    if (asked.announce != nullptr) log_emit(asked.announce);
    stop_sequence();
    phase_move(client_moves::stop_done);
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
        // The answer comes before the join: the client is marked closed first, so that no
        // correction or event reaches the application after it.
        stop_mark();
        return stop_result::deferred;
    }
    for (;;) {
        if (phase_take(client_moves::stop_begins)) break;
        if (!only_if_started && phase_take(client_moves::stop_rtcm_begins)) break;
        const run_phase now = phase.load();
        if (now == phase_stopped && only_if_started) {
            // Nothing runs, but a worker that a withdrawal of consent ended may still be owed
            // its join.
            if (join_owed.load() && phase_take(client_moves::join_begins)) {
                if (join_owed.load()) stop_join();
                phase_move(client_moves::join_done);
            }
            return stop_result::not_started;
        }
        if (now == phase_stopping || now == phase_joining) return stop_result::not_started;
        // A start that is creating its worker on another thread ends in a moment, either
        // way: wait for it, so that the stop sequence never runs beside the start sequence.
        if (now == phase_starting) zr_sleep_ms(1);
    }
    if (announce != nullptr) log_emit(announce);
    stop_sequence();
    phase_move(client_moves::stop_done);
    return stop_result::stopped;
}

}  // namespace zr

using namespace zr;

/* see zr_ntrip.h */
int32_t zr_ntrip_init(ntrip_client *client, const ntrip_settings *settings) {
    if (client == nullptr || settings == nullptr) return 1;
    if (is_init_get(client)) {
        log_emit(&client_log::already_init);
        return 1;
    }
    settings_copy(client, settings);
    // The lock is made once and kept for the context's life: an application thread that
    // has just seen is_init set may be about to take it while another thread stops the
    // client.
    if (client->gga_lock == nullptr) zr_mutex_init(&client->gga_lock);
    state_app_set(client, state_moves::init);
    if (client == client_instance()) running_move(client_moves::running_on);
    is_init_move(client, client_moves::init_marked);
    log_emit(&client_log::init_success);
    return 1;
}

/* see zr_ntrip.h */
int32_t zr_ntrip_uninit(ntrip_client *client) {
    if (client == nullptr) return 1;
    if (!is_init_get(client)) {
        log_emit(&client_log::not_init);
        return 1;
    }
    is_init_move(client, client_moves::init_cleared);
    settings_clear(client);
    state_app_set(client, state_moves::uninit);
    if (client == client_instance()) running_move(client_moves::running_off_by_uninit);
    // gga_lock stays: see zr_ntrip_init.
    log_emit(&client_log::context_cleared);
    return 1;
}

/* see zr_ntrip.h */
int32_t zr_ntrip_start_rtcm(const ntrip_settings *settings, zr_ntrip_callback cb) {
    switch (client_start(settings, cb, nullptr)) {
    case start_result::started: return 1;
    case start_result::busy: log_emit(client_log::rtcm_start_busy); return 0;
    case start_result::no_consent:  // not gated
    case start_result::no_worker: break;
    }
    return 0;
}

/* see zr_ntrip.h */
int32_t zr_ntrip_stop_rtcm(void) {
    switch (client_stop(false, nullptr)) {
    case stop_result::stopped:
    case stop_result::deferred: return 1;
    case stop_result::on_worker: log_emit(client_log::rtcm_stop_on_worker); return 0;
    case stop_result::not_started: break;
    }
    return 0;
}

/* see zr_ntrip.h */
int32_t zr_ntrip_ConnectState(void) {
    return ntrip_running().load() ? state_get(client_instance()) : 0;
}
