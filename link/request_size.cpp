#include "link/request_size.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "zr_cipher.h"

namespace zr {

namespace {

template <size_t N>
size_t field_len(const char (&field)[N]) {
    return strnlen(field, N - 1);
}

// The request's lines without their fields, in the order the login writes them; each field
// goes where a line of this list ends and the next begins (see link/login.cpp).
constexpr const char *fixed_parts[] = {
    "GET /",                          // mount point
    (" HTTP/1.1\r\n"
     "User-Agent: Zorvane CORS Monitor\r\n"
     "Accept: */*\r\n"
     "Broadcast-Interval: "),         // interval
    ("\r\nConnection: close\r\n"
     "deviceId: "),                   // device_id
    "\r\ndeviceType: ",               // device_type
    "\r\nAuthorization: Basic ",      // credential
    "\r\nencryptType: 1\r\n\r\n",
};

}  // namespace

size_t login_request_size(const ntrip_client *client) {
    size_t size = 0;
    for (const char *part : fixed_parts) size += std::strlen(part);

    char interval[16];
    const int digits = std::snprintf(interval, sizeof interval, "%d",
                                     static_cast<int>(client->broadcast_interval));
    size += digits > 0 ? static_cast<size_t>(digits) : 0;
    size += field_len(client->mountpoint) + field_len(client->device_id) +
            field_len(client->device_type);

    // The credential: Base64 of user ':' and the password's ciphertext, PKCS#7-padded to
    // the next whole block.
    const size_t ciphertext = (field_len(client->passwd) / AES_BLOCKLEN + 1) * AES_BLOCKLEN;
    const size_t token = field_len(client->user) + 1 + ciphertext;
    size += 4 * ((token + 2) / 3);
    return size;
}

}  // namespace zr
