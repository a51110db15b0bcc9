#include "link/gga_store.h"

#include <cstring>

#include "zr_platform.h"

namespace zr {

bool gga_store_put(ntrip_client *client, const char *text, size_t n) {
    if (n >= gga_capacity) return false;
    const record_held record(client);
    if (zr_mutex_lock(&client->gga_lock) != 1) return false;
    std::memcpy(record->sentence, text, n);
    record->sentence[n] = '\0';
    zr_mutex_unlock(&client->gga_lock);
    return true;
}

size_t gga_store_copy(ntrip_client *client, char *out) {
    out[0] = '\0';
    const record_held record(client);
    if (zr_mutex_lock(&client->gga_lock) != 1) return 0;
    const size_t n = strnlen(record->sentence, gga_capacity - 1);
    std::memcpy(out, record->sentence, n);
    out[n] = '\0';
    zr_mutex_unlock(&client->gga_lock);
    return n;
}

void gga_store_clear(const ntrip_client *client) {
    const record_held record(client);
    std::memset(record->sentence, 0, gga_capacity);
}

void gga_store_fill(const ntrip_client *client, const char *text) {
    const record_held record(client);
    const size_t n = strnlen(text, gga_capacity - 1);
    std::memcpy(record->sentence, text, n);
    record->sentence[n] = '\0';
}

uint32_t report_time_of(const ntrip_client *client) {
    const record_held record(client);
    return record->report_time.load();
}

void report_time_set(const ntrip_client *client, uint32_t ticks) {
    const record_held record(client);
    record->report_time.store(ticks);
}

}  // namespace zr
