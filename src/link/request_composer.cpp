#include "link/request_composer.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "zr_cipher.h"

namespace zr {

namespace {

// The request's lines without their fields; each field goes where a text of this list ends
// and the next begins, in the order of request_fields.
constexpr const char *fixed_texts[] = {
    "GET /",  // mount point
    (" HTTP/1.1\r\n"
     "User-Agent: Zorvane CORS Monitor\r\n"
     "Accept: */*\r\n"
     "Broadcast-Interval: "),  // interval
    ("\r\nConnection: close\r\n"
     "deviceId: "),               // device_id
    "\r\ndeviceType: ",           // device_type
    "\r\nAuthorization: Basic ",  // credential
    "\r\nencryptType: 1\r\n\r\n",
};

// Appends to a bounded buffer, counting what would not fit.
struct writer {
    char *out;
    size_t capacity;
    size_t length = 0;

    void put(const char *text, size_t n) {
        if (length + 1 < capacity) {
            const size_t room = capacity - 1 - length;
            std::memcpy(out + length, text, n < room ? n : room);
        }
        length += n;
    }
};

}  // namespace

size_t request_compose(const request_fields &fields, char *out, size_t capacity) {
    char interval[16];
    const int digits =
        std::snprintf(interval, sizeof interval, "%d", static_cast<int>(fields.broadcast_interval));
    const struct {
        const char *text;
        size_t length;
    } between[] = {
        {fields.mountpoint, fields.mountpoint_len},
        {interval, digits > 0 ? static_cast<size_t>(digits) : 0},
        {fields.device_id, fields.device_id_len},
        {fields.device_type, fields.device_type_len},
        {fields.credential, fields.credential_len},
    };
    constexpr size_t fields_count = sizeof between / sizeof between[0];
    static_assert(sizeof fixed_texts / sizeof fixed_texts[0] == fields_count + 1);
    writer w{out, capacity};
    for (size_t i = 0; i < fields_count; ++i) {
        w.put(fixed_texts[i], std::strlen(fixed_texts[i]));
        w.put(between[i].text, between[i].length);
    }
    w.put(fixed_texts[fields_count], std::strlen(fixed_texts[fields_count]));
    if (capacity > 0) out[w.length < capacity ? w.length : capacity - 1] = '\0';
    return w.length;
}

request_fields request_fields_of(const ntrip_client *client, const char *credential,
                                 size_t credential_len) {
    return {
        client->mountpoint,
        field_len(client->mountpoint),
        client->broadcast_interval,
        client->device_id,
        field_len(client->device_id),
        client->device_type,
        field_len(client->device_type),
        credential,
        credential_len,
    };
}

size_t login_request_size(const ntrip_client *client) {
    // The credential: Base64 of user ':' and the password's ciphertext, PKCS#7-padded to
    // the next whole block; only its length is needed, and nothing is written.
    const size_t ciphertext = (field_len(client->passwd) / AES_BLOCKLEN + 1) * AES_BLOCKLEN;
    const size_t token = field_len(client->user) + 1 + ciphertext;
    const request_fields fields = request_fields_of(client, nullptr, 4 * ((token + 2) / 3));
    return request_compose(fields, nullptr, 0);
}

}  // namespace zr
