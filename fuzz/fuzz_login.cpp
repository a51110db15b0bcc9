// The login's handling of the caster's answer: arbitrary answers (any bytes, zero bytes
// included, any length, none at all) served over a socket pair to zr_gnss_ntrip_authenticate,
// with reason buffers of arbitrary sizes. Checks: no crash, no access outside the reason
// buffer (exactly reason_size bytes), success exactly when "ICY 200 OK" lies within the
// 512 bytes of answer the login gathers, the state moved only on success, on success the
// first stream bytes (behind the acceptance line and any header lines) kept for the context,
// and on refusal nothing kept and the reason "recv <answer>" (its control bytes escaped)
// cut to its buffer.
//
// Input: 2 bytes of reason buffer size, 1 byte of flags (unused: the caster always closes
// behind its answer), then the answer.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "link/context.h"
#include "link/stream_start.h"
#include "zr_gnss_ntrip.h"
#include "zr_ntrip.h"
#include "zr_platform.h"

#include "fuzz_support.h"

const char zr_fuzz::target_name[] = "fuzz_login";

namespace {

constexpr size_t answer_room = 512;  // the login's receive buffer

using zr_fuzz::fail;

void on_log(const char *, uint32_t) {}

template <size_t N>
void put(char (&field)[N], const char *text) {
    std::strncpy(field, text, N - 1);
}

ntrip_client client_with(int sk) {
    ntrip_client c;
    std::memset(&c, 0, sizeof c);
    put(c.url, "127.0.0.1");
    c.port = 2101;
    put(c.mountpoint, "RTCM3_MOUNT");
    c.broadcast_interval = 1;
    put(c.user, "rover7");
    put(c.passwd, "s3cret-pass");
    put(c.device_id, "dev-0001");
    put(c.device_type, "android-test");
    c.is_init = 1;
    c.sk = sk;
    zr::state_set(&c, NTRIP_STATE_CONNECTED);
    return c;
}

bool holds_acceptance(const std::string &seen) {
    return seen.find("ICY 200 OK") != std::string::npos;
}

bool name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
           std::string("!#$%&'*+-.^_`|~").find(c) != std::string::npos;
}

bool text_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == '\t' || u == '\r' || (u >= 0x20 && u < 0x7F);
}

// The first stream bytes of `tail`, what came after "ICY 200 OK": the acceptance line runs as
// text through its line feed (a byte no text holds, or "NK" at its start, begins the stream
// right after the acceptance); then header lines (a name, ':', a value through its line
// feed) up to a blank line, behind which the stream begins; a line that is no header line
// (no name, "NK", a byte that no name holds before ':', a CR without its LF) begins it.
// Nothing while a line is undecided at the end of what came. The tail is shorter than the
// 4096 bytes of header text that are ever skipped.
std::string stream_start(const std::string &tail) {
    const size_t n = tail.size();
    size_t at = 0;
    for (; at < n && tail[at] != '\n'; ++at)
        if (!text_char(tail[at]) || (at == 1 && tail.compare(0, 2, "NK") == 0)) return tail;
    if (at == n) return "";
    ++at;
    for (;;) {
        if (at == n) return "";
        if (tail[at] == '\n') return tail.substr(at + 1);
        if (tail[at] == '\r') {
            if (at + 1 == n) return "";
            return tail[at + 1] == '\n' ? tail.substr(at + 2) : tail.substr(at);
        }
        size_t end = at;
        while (end < n && name_char(tail[end])) {
            if (end == at + 1 && tail.compare(at, 2, "NK") == 0) return tail.substr(at);
            ++end;
        }
        if (end == at) return tail.substr(at);
        if (end == n) return "";
        if (tail[end] != ':') return tail.substr(at);
        const size_t lf = tail.find('\n', end);
        if (lf == std::string::npos) return "";
        at = lf + 1;
    }
}

// What the login kept for c, taken as its first stream receive would.
bool kept_for(const ntrip_client &c, std::string &kept) {
    char buf[1024];
    int32_t received = 0;
    bool new_login = false;
    kept.clear();
    if (zr::stream_start_take(&c, buf, sizeof buf, &received, &new_login))
        kept.assign(buf, static_cast<size_t>(received));
    return new_login;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zr_ntrip_log_start(0, &on_log);  // every line is formatted, nothing kept
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    const size_t reason_size = (static_cast<size_t>(data[0]) << 8 | data[1]) % 1100;
    const bool close_after = (data[2] & 1) != 0;
    const std::string answer(reinterpret_cast<const char *>(data + 3), size - 3);
    if (answer.size() > 65536) return 0;

    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) fail("socketpair", errno, 0);
    // The answer waits in the socket before the request is sent, so the first receive takes
    // what fits of it at once. The caster's side is shut behind it whatever the flag says: a
    // login gathers an answer that has not ended until the caster closes, or for 10 s.
    (void)close_after;
    if (!answer.empty() && send(pair[1], answer.data(), answer.size(), MSG_NOSIGNAL) !=
                               static_cast<ssize_t>(answer.size()))
        fail("send", errno, 0);
    shutdown(pair[1], SHUT_WR);

    ntrip_client c = client_with(pair[0]);
    std::vector<char> reason(reason_size > 0 ? reason_size : 1, '#');
    const int32_t ok = zr_gnss_ntrip_authenticate(&c, reason_size > 0 ? reason.data() : nullptr,
                                                  static_cast<uint32_t>(reason_size));

    const std::string seen = answer.substr(0, std::min(answer.size(), answer_room));
    const int32_t state = zr::state_get(&c);
    if (answer.empty()) {
        if (ok != 0) fail("accepted a closed connection", ok, 0);
    } else if (holds_acceptance(seen)) {
        if (ok != 1 || state != NTRIP_STATE_AUTHENTICATED) fail("refused an acceptance", ok, state);
        std::string kept;
        const std::string want = stream_start(seen.substr(seen.find("ICY 200 OK") + 10));
        if (!kept_for(c, kept) || kept != want)
            fail("first stream bytes", static_cast<long>(kept.size()),
                 static_cast<long>(want.size()));
    } else {
        if (ok != 0 || state != NTRIP_STATE_CONNECTED) fail("accepted without ICY", ok, state);
        std::string kept;
        if (kept_for(c, kept)) fail("stream bytes kept on a refusal", 0, 0);
        if (reason_size > 0) {
            // "recv <answer>": the whole answer gathered, zero bytes included, its control
            // bytes as escapes (CR "\r", LF "\n", the others and DEL "\xNN"), cut to the
            // buffer.
            std::string shown = "recv ";
            for (const char ch : seen) {
                const auto b = static_cast<unsigned char>(ch);
                char hex[5];
                if (b == '\r') shown += "\\r";
                else if (b == '\n') shown += "\\n";
                else if (b < 0x20 || b == 0x7F) {
                    std::snprintf(hex, sizeof hex, "\\x%02X", b);
                    shown += hex;
                } else shown += ch;
            }
            const std::string want = shown.substr(0, reason_size - 1);
            if (std::memchr(reason.data(), '\0', reason_size) == nullptr)
                fail("reason not terminated", static_cast<long>(reason_size), 0);
            if (want != reason.data())
                fail("reason differs", static_cast<long>(std::strlen(reason.data())),
                     static_cast<long>(want.size()));
        }
    }
    zr::stream_start_drop(&c);
    close(pair[0]);
    close(pair[1]);
    zr_mutex_destroy(&c.gga_lock);
    return 0;
}
