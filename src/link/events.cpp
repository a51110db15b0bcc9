// The receiver of events and the door that raises them.
#include "link/events.h"

#include <sched.h>

#include <cerrno>
#include <cstring>

#include "link/link_record.h"
#include "platform/text_escape.h"
#include "zr_platform.h"
#include "zr_socket.h"

namespace zr {

namespace {

// The longest status line an event carries; a longer one is cut.
constexpr size_t status_line_size = 160;

// Set on the library's worker thread only.
thread_local bool on_worker = false;

// Deliveries in progress. With the fences on both sides (here after the count goes up, in
// deliveries_quiesce after the callback was cleared and the state closed), either the
// delivery reads the cleared word or the waiting thread sees it counted.
std::atomic<int> deliveries{0};

int32_t cause_of(int32_t code, int32_t platform_error) {
    switch (code) {
    case ZR_SK_ERR_TIMEOUT: return ZR_NTRIP_LOST_SILENCE;
    case ZR_SK_ERR_CLOSED: return ZR_NTRIP_LOST_CLOSED;
    default: break;
    }
    const int32_t error = code == ZR_SK_ERR_RECV ? platform_error : code;
    return error == ECONNRESET || error == EPIPE ? ZR_NTRIP_LOST_RESET : ZR_NTRIP_LOST_ERROR;
}

}  // namespace

std::atomic<zr_ntrip_event_callback> &event_callback() {
    static std::atomic<zr_ntrip_event_callback> callback{nullptr};
    return callback;
}

namespace {

// Set by the start, before the worker exists; read by the worker at each event.
std::atomic<event_observer> observer{nullptr};

}  // namespace

void event_observer_set(event_observer to) { observer.store(to, std::memory_order_release); }

void event_worker_thread(bool worker) {
    on_worker = worker;
    library_record().first_correction_due = false;
}

delivery_scope::delivery_scope() {
    deliveries.fetch_add(1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

delivery_scope::~delivery_scope() { deliveries.fetch_sub(1, std::memory_order_release); }

void deliveries_quiesce() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    for (int spins = 0; deliveries.load(std::memory_order_acquire) != 0; ++spins) {
        if (spins < 64) sched_yield();
        else zr_sleep_ms(1);
    }
}

namespace {

// An event with the state it carries; stopped: NTRIP_STATE_IDLE whatever the client's word.
void raise(const ntrip_client *client, int32_t kind, bool stopped, int32_t cause, int32_t code,
           const char *reason) {
    if (!on_worker) return;
    const delivery_scope counted;
    zr_ntrip_event event{};
    event.kind = kind;
    event.state = client != nullptr ? state_get(client) : NTRIP_STATE_IDLE;
    if (event.state >= NTRIP_STATE_CLOSED) return;
    if (stopped) event.state = NTRIP_STATE_IDLE;
    event.cause = cause;
    event.code = code;
    event.reason = reason != nullptr ? reason : "";
    const event_observer seen = observer.load(std::memory_order_acquire);
    if (seen != nullptr) seen(&event);
    const zr_ntrip_event_callback callback = event_callback().load(std::memory_order_acquire);
    if (callback != nullptr) callback(&event);
}

}  // namespace

void event_raise(const ntrip_client *client, int32_t kind, int32_t cause, int32_t code,
                 const char *reason) {
    raise(client, kind, false, cause, code, reason);
}

void event_raise_stopped(const ntrip_client *client, int32_t kind, int32_t code,
                         const char *reason) {
    raise(client, kind, true, 0, code, reason);
}

void event_link_lost(const ntrip_client *client, int32_t code, int32_t platform_error,
                     const char *reason) {
    event_raise(client, ZR_NTRIP_EVENT_LINK_LOST, cause_of(code, platform_error), code, reason);
}

void event_login_accepted(const ntrip_client *client) {
    // The mark is the worker's: a login on another thread (a test's) never sets it.
    if (on_worker && client != nullptr) record_held(client)->first_correction_due = true;
    event_raise(client, ZR_NTRIP_EVENT_CONNECTED);
}

void event_login_refused(const ntrip_client *client, const char *answer, size_t count,
                         int32_t code) {
    // The first line of the answer, its other control bytes as escapes (the caster's text).
    size_t n = 0;
    while (n < count && n < status_line_size && answer[n] != '\r' && answer[n] != '\n' &&
           answer[n] != '\0')
        ++n;
    char line[status_line_size];
    text_escape(answer, n, line, sizeof line);
    event_raise(client, ZR_NTRIP_EVENT_LOGIN_REFUSED, 0, code, line);
}

void event_correction_delivered() {
    // Only the worker delivers to the application; a decoder fed on another thread (a
    // test's) never raises.
    if (!on_worker) return;
    link_record &record = library_record();
    if (!record.first_correction_due) return;
    record.first_correction_due = false;
    event_raise(library_client(), ZR_NTRIP_EVENT_FIRST_CORRECTION);
}

}  // namespace zr
