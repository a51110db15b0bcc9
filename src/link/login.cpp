// Connect and login: the TCP connection to the caster, the request with the encrypted
// credential, and the test of the caster's answer.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstring>

#include "crypto/cipher_key.h"
#include "link/caster_socket.h"
#include "link/context.h"
#include "link/events.h"
#include "link/link_record.h"
#include "link/log_sites.h"
#include "link/reasons.h"
#include "link/request_composer.h"
#include "link/stream_start.h"
#include "platform/monotonic.h"
#include "platform/reason.h"
#include "platform/socket.h"
#include "platform/text_escape.h"
#include "zr_cipher.h"
#include "zr_gnss_ntrip.h"
#include "zr_socket.h"

using namespace zr;

namespace {

// Each of the login's four working buffers (token, ciphertext, Base64 text, request and
// answer) is this large.
constexpr size_t work_size = 512;

// The caster's answer is awaited once, for a fixed time independent of the stream time-out.
constexpr int32_t answer_wait_s = 10;

constexpr char acceptance[] = "ICY 200 OK";

// Where "ICY 200 OK" begins in the answer, count when it is not there. The answer is not
// zero-terminated and may hold zero bytes: only what arrived is searched.
size_t acceptance_at(const char *answer, size_t count) {
    const size_t n = sizeof acceptance - 1;
    for (size_t i = 0; i + n <= count; ++i)
        if (std::memcmp(answer + i, acceptance, n) == 0) return i;
    return count;
}

// An answer that has ended without the acceptance: it holds the blank line that ends a
// status line and its header lines (a refusal such as "HTTP/1.1 401 Unauthorized").
bool answer_ended(const char *answer, size_t count) {
    for (size_t i = 0; i + 1 < count; ++i) {
        if (answer[i] != '\n') continue;
        if (answer[i + 1] == '\n') return true;
        if (i + 2 < count && answer[i + 1] == '\r' && answer[i + 2] == '\n') return true;
    }
    return false;
}

// The caster's answer into buffer (work_size bytes), gathered over as many receives as the
// caster's segments take, within one wait of answer_wait_s: until it holds the acceptance,
// has ended without it, fills the buffer, or the caster closes or falls silent after some
// of it (what came is the answer then). ZR_SK_OK with *count set, or the code of a failure
// before any byte of an answer came (a stop: always its code).
int32_t gather_answer(const ntrip_client *client, char *buffer, size_t *count) {
    const int64_t until = monotonic_ms() + int64_t{answer_wait_s} * 1000;
    const int wake = link_wake_fd(client);
    size_t have = 0;
    for (;;) {
        // At most answer_wait_s: a 32-bit count of milliseconds.
        const int64_t left_wide = until - monotonic_ms();
        const int32_t left = left_wide > 0 ? static_cast<int32_t>(left_wide) : 0;
        timeval wait{};
        wait.tv_sec = left / 1000;
        wait.tv_usec = (left % 1000) * 1000;
        int32_t received = 0;
        const int32_t r =
            left > 0 ? sk_recv_wait(client->sk, buffer + have,
                                    static_cast<int32_t>(work_size - have), wait, &received, wake)
                     : ZR_SK_ERR_TIMEOUT;
        if (r != ZR_SK_OK) {
            if (have == 0 || r == ZR_SK_ERR_STOPPED) return r;
            break;
        }
        if (received > 0)
            have += static_cast<size_t>(received) < work_size - have ? static_cast<size_t>(received)
                                                                     : work_size - have;
        if (have == work_size || acceptance_at(buffer, have) < have || answer_ended(buffer, have))
            break;
    }
    *count = have;
    return ZR_SK_OK;
}

struct required_field {
    const char *value;
    const reason_format<> *missing;
};

// The credential of the request: user ':' AES-128-CBC(passwd) under the cipher key (key
// and IV), in Base64 into out (work_size bytes). false with the reason written.
bool make_credential(const ntrip_client *client, char *out, reason why) {
    uint8_t key[cipher_key_size];
    cipher_key_copy(key);
    uint8_t ciphertext[work_size];
    std::memset(ciphertext, 0, sizeof ciphertext);
    const size_t passwd_len = field_len(client->passwd);
    const int32_t cipher_len =
        AES_CBC_Encrypt(reinterpret_cast<const uint8_t *>(client->passwd),
                        static_cast<uint32_t>(passwd_len), ciphertext, key, key);
    std::memset(key, 0, sizeof key);
    // A credential without its password would be refused by the caster at best; a length
    // beyond the two blocks a 31-character password needs is not a ciphertext of it.
    if (cipher_len <= 0 || cipher_len > 2 * AES_BLOCKLEN) {
        reason_set(why, link_reason::encrypt_fail, cipher_len);
        return false;
    }

    uint8_t token[work_size];
    std::memset(token, 0, sizeof token);
    const size_t user_len = field_len(client->user);
    std::memcpy(token, client->user, user_len);
    token[user_len] = ':';
    std::memcpy(token + user_len + 1, ciphertext, static_cast<size_t>(cipher_len));
    const int32_t token_len = static_cast<int32_t>(user_len) + 1 + cipher_len;

    std::memset(out, 0, work_size);
    // At most 64 token bytes make 88 characters, far below the buffer; the check guards a
    // credential that must never go out half made should the sizes change.
    if (zr_codec_base64_encode(token, token_len, out, work_size) < 0) {
        reason_set(why, link_reason::encode_fail, token_len);
        return false;
    }
    return true;
}

// Writes the request into buffer (work_size bytes). Its length, or -1 with the reason
// written when it would not fit: a cut request would be a malformed one.
int format_request(const ntrip_client *client, const char *credential, char *buffer, reason why) {
    std::memset(buffer, 0, work_size);
    const request_fields fields = request_fields_of(client, credential, std::strlen(credential));
    const size_t request_len = request_compose(fields, buffer, work_size);
    if (request_len >= work_size) {
        reason_set(why, link_reason::request_too_long, static_cast<int>(request_len));
        return -1;
    }
    return static_cast<int>(request_len);
}

}  // namespace

/* see zr_gnss_ntrip.h */
int32_t zr_gnss_ntrip_connect(ntrip_client *client, char *reason_text, uint32_t reason_size) {
    const reason why{reason_text, reason_size};
    if (client == nullptr) {
        reason_set(why, link_reason::connect_null);
        return 0;
    }
    if (client->url[0] == '\0') {
        reason_set(why, link_reason::connect_no_url);
        return 0;
    }

    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(client->port));

    // getaddrinfo limited to IPv4 stands in for gethostbyname, whose static result is not
    // safe beside other threads of the application.
    char host[sizeof client->url];
    const size_t host_len = field_len(client->url);
    std::memcpy(host, client->url, host_len);
    host[host_len] = '\0';
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) {
        reason_set(why, link_reason::host_not_found);
        event_raise(client, ZR_NTRIP_EVENT_CONNECT_FAILED, 0, 0,
                    link_reason::host_not_found.format);
        return 0;
    }
    // ai_addrlen is a socklen_t: unsigned in glibc, int in Android's C library.
    if (found->ai_addr == nullptr ||
        found->ai_addrlen < static_cast<socklen_t>(sizeof(sockaddr_in))) {
        freeaddrinfo(found);
        reason_set(why, link_reason::host_no_address);
        event_raise(client, ZR_NTRIP_EVENT_CONNECT_FAILED, 0, 0,
                    link_reason::host_no_address.format);
        return 0;
    }
    address.sin_addr = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);

    // The library's client connects without blocking, so that a stop ends the wait.
    const int32_t r = sk_connect_wait(client->sk, reinterpret_cast<const sockaddr *>(&address),
                                      sizeof address, link_wake_fd(client));
    if (r != ZR_SK_OK) {
        reason_set(why, link_reason::connect_fail, r);
        event_raise(client, ZR_NTRIP_EVENT_CONNECT_FAILED, 0, r, reason_text);
        return 0;
    }
    state_worker_advance(client, state_moves::connected);
    return 1;
}

/* see zr_gnss_ntrip.h */
int32_t zr_gnss_ntrip_authenticate(ntrip_client *client, char *reason_text, uint32_t reason_size) {
    const reason why{reason_text, reason_size};
    if (client == nullptr) {
        reason_set(why, link_reason::authenticate_null);
        return 0;
    }
    if (state_get(client) <= NTRIP_STATE_INIT) {
        reason_set(why, link_reason::not_connected);
        return 0;
    }
    const required_field fields[] = {
        {client->mountpoint, &link_reason::mountpoint_empty},
        {client->user, &link_reason::user_empty},
        {client->passwd, &link_reason::passwd_empty},
        {client->device_id, &link_reason::device_id_empty},
        {client->device_type, &link_reason::device_type_empty},
    };
    for (const required_field &f : fields) {
        if (f.value[0] == '\0') {
            reason_set(why, *f.missing);
            return 0;
        }
    }

    char credential[work_size];
    if (!make_credential(client, credential, why)) return 0;
    // One buffer holds the request, then the answer.
    char buffer[work_size];
    const int request_len = format_request(client, credential, buffer, why);
    if (request_len < 0) return 0;

    int32_t sent = 0;
    int32_t r = caster_send(client, buffer, request_len, &sent);
    if (r != ZR_SK_OK) {
        reason_set(why, link_reason::request_send_fail, r);
        event_login_refused(client, nullptr, 0, r);
        return 0;
    }

    std::memset(buffer, 0, sizeof buffer);
    size_t count = 0;
    r = gather_answer(client, buffer, &count);
    if (r != ZR_SK_OK) {
        reason_set(why, link_reason::answer_recv_fail, r);
        event_login_refused(client, nullptr, 0, r);
        return 0;
    }
    const size_t accepted = acceptance_at(buffer, count);
    if (accepted == count) {
        // The caster's text goes into log lines: its control bytes as escapes.
        char shown[text_escape_room(work_size)];
        const size_t shown_len = text_escape(buffer, count, shown, sizeof shown);
        reason_set(why, link_reason::answer_refused, static_cast<int>(shown_len), shown);
        event_login_refused(client, buffer, count);
        return 0;
    }
    log_emit(&link_log::icy_ok);
    state_worker_advance(client, state_moves::logged_in);
    // A new connection's stream begins after the acceptance: what came with it goes through
    // the login's stream start, and header text never reaches the stream receive.
    const size_t after = accepted + sizeof acceptance - 1;
    stream_start_keep(client, reinterpret_cast<const uint8_t *>(buffer) + after, count - after);
    event_login_accepted(client);
    return 1;
}
