// The application's position sentences into the GGA store.
#include <cstring>

#include "client/client.h"
#include "client/log_sites.h"
#include "link/context.h"
#include "link/gga_store.h"
#include "zr_ntrip.h"

using namespace zr;

/* see zr_ntrip.h */
int32_t zr_ntrip_update_gga(const char *gga) {
    ntrip_client *client = client_instance();
    // A client that no longer runs (stopped, or ended by the retry policy's give-up, whose
    // context stays filled until the join) takes no sentence either.
    if (!is_init_get(client) || !ntrip_running().load()) {
        log_emit(&client_log::gga_not_init);
        return ZR_NTRIP_NOTHING_TO_DO;
    }
    if (gga == nullptr || gga[0] == '\0') {
        log_emit(&client_log::gga_not_valid);
        return ZR_NTRIP_ERR_GGA_EMPTY;
    }
    size_t n = strnlen(gga, gga_capacity);
    if (n >= gga_capacity) {
        // The exact length is logged; only a refused sentence is measured past the store.
        log_emit(&client_log::gga_too_long, static_cast<int>(std::strlen(gga)));
        return ZR_NTRIP_ERR_GGA_TOO_LONG;
    }
    return gga_store_put(client, gga, n) ? ZR_NTRIP_OK : ZR_NTRIP_NOTHING_TO_DO;
}
