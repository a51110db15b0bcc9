// The login request: its text, written once for the login that sends it and for the start
// that measures it beforehand (a start can then refuse settings whose request the login
// could never send).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zr_gnss_ntrip.h"

namespace zr {

// The longest request the login sends (its buffer less the terminating zero). A longer one
// fails every login with "request too long, size:%d".
inline constexpr size_t login_request_max = 511;

// What goes between the request's fixed texts: each text with its length (read up to that
// length only, no terminating zero needed).
struct request_fields {
    const char *mountpoint;
    size_t mountpoint_len;
    int32_t broadcast_interval;
    const char *device_id;
    size_t device_id_len;
    const char *device_type;
    size_t device_type_len;
    const char *credential;  // the Base64 token; may be null when nothing is written
    size_t credential_len;
};

// Length of a text field of a context, never reading past its array even when a caller's
// context lacks the terminating zero.
template <size_t N>
size_t field_len(const char (&field)[N]) {
    return strnlen(field, N - 1);
}

// The context's fields of the request, with the credential given.
request_fields request_fields_of(const ntrip_client *client, const char *credential,
                                 size_t credential_len);

// Writes the request into out, at most capacity - 1 bytes and a zero byte (nothing when
// capacity is 0, out may then be null), and answers the request's whole length, whether or
// not it fitted.
size_t request_compose(const request_fields &fields, char *out, size_t capacity);

// Bytes of the request that zr_gnss_ntrip_authenticate formats for the context's mount
// point, interval, device_id, device_type, user and passwd (each read up to its zero byte,
// never past its array), without the terminating zero.
size_t login_request_size(const ntrip_client *client);

}  // namespace zr
