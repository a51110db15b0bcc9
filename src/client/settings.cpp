#include "client/settings.h"

#include <cstddef>
#include <cstring>

#include "link/request_composer.h"

// The settings record crosses the library boundary byte for byte (from C, and from the
// Java bridge): its layout is fixed.
static_assert(sizeof(ntrip_settings) == 488);
static_assert(offsetof(ntrip_settings, port) == 128);
static_assert(offsetof(ntrip_settings, mountpoint) == 132);
static_assert(offsetof(ntrip_settings, broadcast_interval) == 164);
static_assert(offsetof(ntrip_settings, user) == 168);
static_assert(offsetof(ntrip_settings, passwd) == 200);
static_assert(offsetof(ntrip_settings, device_id) == 232);
static_assert(offsetof(ntrip_settings, device_type) == 360);

namespace zr {

namespace {

template <size_t N>
void copy_field(char (&dst)[N], const char (&src)[N]) {
    size_t n = strnlen(src, N - 1);
    std::memcpy(dst, src, n);
    std::memset(dst + n, 0, N - n);
}

// A CR or LF in a text that the request carries as it is would end its line there and
// start another (a header of the sender's choosing); the other control bytes have no place
// in a request line either. The text ends at its zero byte, as the copy reads it.
template <size_t N>
bool has_control_byte(const char (&field)[N]) {
    const size_t n = strnlen(field, N - 1);
    for (size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(field[i]);
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

}  // namespace

bool settings_wrong(const ntrip_settings *s) {
    if (s->url[0] == '\0' || s->mountpoint[0] == '\0' || s->user[0] == '\0' ||
        s->passwd[0] == '\0' || s->device_id[0] == '\0' || s->device_type[0] == '\0' ||
        s->port == 0)
        return true;
    if (has_control_byte(s->mountpoint) || has_control_byte(s->device_id) ||
        has_control_byte(s->device_type))
        return true;
    // Settings whose request the login cannot send would fail every login, for ever.
    ntrip_client probe{};
    settings_copy(&probe, s);
    return login_request_size(&probe) > login_request_max;
}

void settings_copy(ntrip_client *client, const ntrip_settings *settings) {
    copy_field(client->user, settings->user);
    copy_field(client->passwd, settings->passwd);
    copy_field(client->mountpoint, settings->mountpoint);
    copy_field(client->device_id, settings->device_id);
    copy_field(client->device_type, settings->device_type);
    copy_field(client->url, settings->url);
    client->broadcast_interval =
        settings->broadcast_interval > 0 ? settings->broadcast_interval : 1;
    client->port = settings->port;
}

void settings_clear(ntrip_client *client) {
    client->port = 0;
    client->broadcast_interval = 1;
    std::memset(client->url, 0, sizeof client->url);
    std::memset(client->mountpoint, 0, sizeof client->mountpoint);
    std::memset(client->user, 0, sizeof client->user);
    std::memset(client->passwd, 0, sizeof client->passwd);
    std::memset(client->device_id, 0, sizeof client->device_id);
    std::memset(client->device_type, 0, sizeof client->device_type);
}

}  // namespace zr
