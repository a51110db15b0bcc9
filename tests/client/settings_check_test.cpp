// Settings that cannot make a valid login request are refused by the start: control bytes
// in the texts the request carries as they are, and a request longer than the login can
// send. The size the start computes is the size the login sends, byte for byte.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "client_fixture.h"
#include "client_settings.h"
#include "link/context.h"
#include "link/request_composer.h"
#include "log_capture.h"
#include "zr_gnss_ntrip.h"
#include "zr_ntrip.h"

using zr_test::good_settings;
using zr_test::ignore_rtcm;
using zr_test::log_capture;

namespace {

enum class field { url, mountpoint, user, passwd, device_id, device_type };

// Writes `bytes` (which may hold zero bytes) at the start of the field, the rest zero; a
// text of the field's whole size leaves no terminating zero.
void put(ntrip_settings &s, field f, const std::string &bytes) {
    char *at = nullptr;
    size_t size = 0;
    switch (f) {
    case field::url:
        at = s.url;
        size = sizeof s.url;
        break;
    case field::mountpoint:
        at = s.mountpoint;
        size = sizeof s.mountpoint;
        break;
    case field::user:
        at = s.user;
        size = sizeof s.user;
        break;
    case field::passwd:
        at = s.passwd;
        size = sizeof s.passwd;
        break;
    case field::device_id:
        at = s.device_id;
        size = sizeof s.device_id;
        break;
    case field::device_type:
        at = s.device_type;
        size = sizeof s.device_type;
        break;
    }
    ASSERT_LE(bytes.size(), size);
    std::memset(at, 0, size);
    std::memcpy(at, bytes.data(), bytes.size());
}

// Every field at its whole size (cut to its size less one by the copy), the longest
// interval.
ntrip_settings full_length() {
    ntrip_settings s = good_settings();
    put(s, field::url, "127.0.0.1");
    put(s, field::mountpoint, std::string(sizeof s.mountpoint, 'M'));
    put(s, field::user, std::string(sizeof s.user, 'u'));
    put(s, field::passwd, std::string(sizeof s.passwd, 'p'));
    put(s, field::device_id, std::string(sizeof s.device_id, 'd'));
    put(s, field::device_type, std::string(sizeof s.device_type, 't'));
    s.broadcast_interval = 2147483647;
    return s;
}

// The request size of settings as the start copies them.
size_t request_size_of(const ntrip_settings &s) {
    ntrip_client c{};
    c.sk = NTRIP_NO_SOCKET;
    zr_ntrip_init(&c, &s);
    const size_t size = zr::login_request_size(&c);
    zr_mutex_destroy(&c.gga_lock);
    return size;
}

// Settings whose request is exactly `size` bytes: the longest fields but device_type, whose
// length makes up the rest.
ntrip_settings request_of_size(size_t size) {
    ntrip_settings s = full_length();
    put(s, field::device_type, "t");
    const size_t base = request_size_of(s) - 1;
    put(s, field::device_type, std::string(size - base, 't'));
    return s;
}

using settings_check = zr_test::client_fixture;

TEST_F(settings_check, texts_the_request_cannot_carry_are_refused_with_minus_3) {
    const std::string wrong = "37 [INTERFACE] zr_ntrip_start fail, ntrip_settings is Wrong";
    struct row {
        const char *name;
        ntrip_settings settings;
        int32_t answer;
    };
    auto with = [](field f, const std::string &bytes) {
        ntrip_settings s = good_settings();
        put(s, f, bytes);
        return s;
    };
    const row rows[] = {
        {"CR in mountpoint", with(field::mountpoint, "MOU\rNT"), -3},
        {"LF at the end of mountpoint", with(field::mountpoint, "MOUNT\n"), -3},
        {"a header in device_id", with(field::device_id, "d\r\nX-Injected: 1"), -3},
        {"LF in device_type", with(field::device_type, "phone\nX-Injected: 1"), -3},
        {"TAB in device_type", with(field::device_type, "ph\tone"), -3},
        {"0x01 in device_id", with(field::device_id, std::string("dev\x01", 4)), -3},
        {"DEL in mountpoint", with(field::mountpoint, "MOUNT\x7f"), -3},
        {"LF in a mountpoint of the whole field",
         with(field::mountpoint, std::string(30, 'M').append("\nM")), -3},
        // The text ends at its zero byte: what lies behind it is never read or sent.
        {"NUL inside device_id, a header behind it",
         with(field::device_id, std::string("dev\0\r\nX-Injected: 1", 19)), 1},
        {"LF behind a mountpoint of the whole field (cut away)",
         with(field::mountpoint, std::string(31, 'M').append("\n")), 1},
        {"UTF-8 in device_type", with(field::device_type, "Ger\xc3\xa4t \xe4\xb8\xad phone"), 1},
        // The credential carries user and password in Base64: no byte of them reaches a line.
        {"LF in passwd", with(field::passwd, "sec\nret"), 1},
        {"CR in user", with(field::user, "us\rer"), 1},
        {"every field at its whole size", full_length(), -3},
        {"a request of the longest size the login sends", request_of_size(zr::login_request_max),
         1},
        {"a request one byte longer", request_of_size(zr::login_request_max + 1), -3},
    };
    zr_ntrip_setUserAgreePrivacy(1);
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        log_capture log(1, zr_test::capture_from::this_thread);
        EXPECT_EQ(zr_ntrip_start(&r.settings, &ignore_rtcm), r.answer);
        if (r.answer == ZR_NTRIP_ERR_SETTINGS_WRONG) {
            EXPECT_TRUE(log.contains(wrong));
            EXPECT_EQ(log.numbered(439).size(), 0u) << "the client was initialised";
            EXPECT_EQ(zr_ntrip_stop(), 0) << "a refused start left the client started";
        } else {
            EXPECT_FALSE(log.contains(wrong));
            EXPECT_EQ(zr_ntrip_stop(), 1);
        }
    }
}

// The size the start checks against what zr_gnss_ntrip_authenticate formats: sent whole
// over a socket pair where it fits, refused with the same size where it does not. Rows at
// the boundaries of the credential (a password of 15 and 16 bytes pads to one or two
// blocks; the token's length modulo 3) and of the interval's digits.
TEST_F(settings_check, request_size_is_what_the_login_sends) {
    struct row {
        const char *name;
        ntrip_settings settings;
    };
    auto with = [](field f, const std::string &bytes, int32_t interval = 1) {
        ntrip_settings s = good_settings();
        put(s, f, bytes);
        s.broadcast_interval = interval;
        return s;
    };
    const row rows[] = {
        {"short fields", good_settings()},
        {"passwd of 15", with(field::passwd, std::string(15, 'p'))},
        {"passwd of 16", with(field::passwd, std::string(16, 'p'))},
        {"passwd of 31", with(field::passwd, std::string(31, 'p'))},
        {"user of 1", with(field::user, "u")},
        {"user of 2", with(field::user, "uu")},
        {"user of 3", with(field::user, "uuu")},
        {"interval 10", with(field::user, "user", 10)},
        {"interval 0 (sent as 1)", with(field::user, "user", 0)},
        {"interval -40 (sent as 1)", with(field::user, "user", -40)},
        {"UTF-8 in device_type", with(field::device_type, "Ger\xc3\xa4t \xe4\xb8\xad phone")},
        {"the longest that fits", request_of_size(zr::login_request_max)},
        {"one byte longer", request_of_size(zr::login_request_max + 1)},
        {"every field at its whole size", full_length()},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        ntrip_client c{};
        c.sk = NTRIP_NO_SOCKET;
        zr_ntrip_init(&c, &r.settings);
        c.sk = pair[0];
        zr::state_set(&c, NTRIP_STATE_CONNECTED);
        const char answer[] = "ICY 200 OK\r\n";
        ASSERT_EQ(send(pair[1], answer, sizeof answer - 1, 0),
                  static_cast<ssize_t>(sizeof answer - 1));
        const size_t size = zr::login_request_size(&c);
        char reason[256] = {};
        const int32_t logged_in = zr_gnss_ntrip_authenticate(&c, reason, sizeof reason);
        if (size <= zr::login_request_max) {
            EXPECT_EQ(logged_in, 1) << reason;
            std::string request(1024, '\0');
            const ssize_t got = recv(pair[1], request.data(), request.size(), MSG_DONTWAIT);
            ASSERT_GT(got, 0);
            request.resize(static_cast<size_t>(got));
            EXPECT_EQ(request.size(), size) << request;
            EXPECT_EQ(request.compare(request.size() - 4, 4, "\r\n\r\n"), 0) << request;
        } else {
            EXPECT_EQ(logged_in, 0);
            EXPECT_EQ(std::string(reason), "request too long, size:" + std::to_string(size));
        }
        close(pair[0]);
        close(pair[1]);
        c.sk = NTRIP_NO_SOCKET;
        zr_ntrip_uninit(&c);
        zr_mutex_destroy(&c.gga_lock);
    }
}

}  // namespace
