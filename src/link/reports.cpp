// Position reports: the stored GGA sentence goes to the caster, which moves the client to
// streaming; a send that fails closes the link.
#include <cstring>

#include "link/caster_socket.h"
#include "link/context.h"
#include "link/events.h"
#include "link/gga_store.h"
#include "link/log_sites.h"
#include "link/reasons.h"
#include "platform/reason.h"
#include "zr_gnss_ntrip.h"
#include "zr_socket.h"

namespace {

constexpr size_t report_reason_size = 256;

}  // namespace

using namespace zr;

/* see zr_gnss_ntrip.h */
int32_t zr_get_and_send_gga(ntrip_client *client, char *reason_text, uint32_t reason_size) {
    const reason why{reason_text, reason_size};
    if (client == nullptr) {
        reason_set(why, link_reason::report_null);
        return ZR_GGA_ERR_EMPTY;
    }
    char sentence[gga_capacity];
    std::memset(sentence, 0, sizeof sentence);
    char inner_text[report_reason_size];
    reason_over(inner_text);

    // The copy is taken under the context's lock and its line written once the lock is
    // released: the line shows the copy that is sent, and a log callback that takes its time
    // or hands in a position itself never holds up, or waits for, the application's threads.
    // Without a lock the store is not read at all.
    gga_store_copy(client, sentence);
    if (sentence[0] != '\0') {
        log_emit(&link_log::gga_copied, sentence);
    } else {
        log_emit(&link_log::gga_get_failed);
    }
    if (sentence[0] == '\0') {
        log_emit(&link_log::gga_buff_failed);
        return ZR_GGA_ERR_EMPTY;
    }

    if (zr_check_sk_status(client, inner_text, sizeof inner_text) != 1) {
        reason_set(why, link_reason::report_link_fail, inner_text);
        return ZR_GGA_ERR_LINK;
    }
    if (zr_gnss_ntrip_send_nmea(client, sentence, inner_text, sizeof inner_text) != 1) {
        reason_set(why, link_reason::report_send_fail, inner_text);
        return ZR_GGA_ERR_SEND;
    }
    report_time_set(client, get_ticktime());
    log_emit(&link_log::gga_sent);
    return ZR_GGA_SENT;
}

/* see zr_gnss_ntrip.h */
int32_t zr_gnss_ntrip_send_nmea(ntrip_client *client, const char *nmea, char *reason_text,
                                uint32_t reason_size) {
    const reason why{reason_text, reason_size};
    if (client == nullptr) {
        reason_set(why, link_reason::send_null);
        return 0;
    }
    const int32_t state = state_get(client);
    if (state != NTRIP_STATE_AUTHENTICATED && state != NTRIP_STATE_STREAMING) {
        reason_set(why, link_reason::send_state_wrong, static_cast<int>(state));
        return 0;
    }
    if (nmea == nullptr) {
        reason_set(why, link_reason::nmea_null);
        return 0;
    }
    char buffer[gga_capacity];
    std::memset(buffer, 0, sizeof buffer);
    const size_t length = strnlen(nmea, sizeof buffer);
    if (length >= sizeof buffer) {
        // Only a refused sentence is measured beyond the buffer, to report its length.
        reason_set(why, link_reason::nmea_too_long, static_cast<int>(std::strlen(nmea)));
        return 0;
    }
    std::memcpy(buffer, nmea, length);

    int32_t sent = 0;
    const int32_t r = caster_send(client, buffer, static_cast<int32_t>(length), &sent);
    if (r == ZR_SK_OK) {
        state_worker_advance(client, state_moves::streaming);
        log_emit(&link_log::send_succ, static_cast<int>(sent));
        return 1;
    }
    link_drop(client, why);
    event_link_lost(client, r);
    reason_set(why, link_reason::nmea_send_fail, static_cast<int>(r));
    return 0;
}
