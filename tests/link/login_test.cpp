// Connect and login against the loopback caster: the request byte for byte, the credential
// as the caster decrypts it, the caster's answers, and every failure text.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <functional>
#include <string>
#include <vector>

#include "escaped_text.h"
#include "link/caster_socket.h"
#include "link_fixture.h"
#include "log_capture.h"
#include "login_request.h"
#include "platform/socket.h"

using namespace zr_test;

namespace {

// ---- The request ----------------------------------------------------------------------

struct request_case {
    const char *name;
    link_settings settings;
    // The ciphertext grows in blocks of 16 and takes a further block when the password fills one
    // exactly: 9 bytes of password give 16, 16 give 32, 31 give 32.
    size_t token_bytes;  // user, ':' and ciphertext
    // Base64 writes 4 characters for every 3 bytes begun: 23 token bytes make 8 groups and 32
    // characters, 39 make 13 groups and 52.
    size_t base64_chars;
    // Adding 65536 leaves the low 16 bits as they were, so the client must still reach the
    // caster's own port.
    int32_t port_above = 0;  // added to the caster's port (only its low 16 bits may count)
};

std::string repeat(char c, size_t n) { return std::string(n, c); }

// Starts from the default settings and applies the change to them, so a table row states only what
// differs from the fixed request.
link_settings with(std::function<void(link_settings &)> change) {
    link_settings s;
    change(s);
    return s;
}

const request_case request_cases[] = {
    {"fixed_settings", link_settings{}, 7 + 16, 32},
    {"interval_5", with([](link_settings &s) { s.broadcast_interval = 5; }), 7 + 16, 32},
    {"one_letter_user_one_char_password", with([](link_settings &s) {
         // The smallest token of the table: 1 + 1 + 16 = 18 bytes, which is 6 whole groups and 24
         // base64 characters, with no padding.
         s.user = "u";
         s.passwd = "p";
     }),
     18, 24},
    {"sixteen_char_password_takes_two_blocks",
     with([](link_settings &s) { s.passwd = "abcdefghijklmnop"; }), 7 + 32, 52},
    {"utf8_user_is_carried_whole", with([](link_settings &s) {
         // Lengths count bytes, not characters: this name has 12 characters but 17 bytes, and the
         // password has 8 characters in 9 bytes.
         s.user = "j\xC3\xBCrgen-\xE3\x83\xA6\xE3\x83\xBC\xE3\x82\xB6";  // "jürgen-ユーザ"
         s.passwd = "p\xC3\xA4sswort";
     }),
     17 + 1 + 16, 48},
    {"port_above_65535_uses_low_16_bits", link_settings{}, 7 + 16, 32, 65536},
    {"host_name_is_resolved", with([](link_settings &s) { s.url = "localhost"; }), 7 + 16, 32},
    // 171 fixed characters + 31 + 1 + 127 + 93 + 88 = 511: the largest request that fits.
    {"request_of_511_bytes_is_sent", with([](link_settings &s) {
         // The device type is the field tuned to hit the limit, at 93 of its possible 127 bytes.
         // The 88 is the base64 of the 64 token bytes: 22 groups of 4.
         s.mountpoint = repeat('M', 31);
         s.user = repeat('u', 31);
         s.passwd = repeat('p', 31);
         s.device_id = repeat('i', 127);
         s.device_type = repeat('t', 93);
     }),
     31 + 1 + 32, 88},
};

class request_bytes : public ::testing::TestWithParam<request_case> {};

// Runs connect and login in one call, then compares the caster's record of the request with the
// expected text and with the settings. The credential is checked twice: as bytes within the
// request, and as the user and password the caster gets back from it.
TEST_P(request_bytes, caster_receives_exact_request_and_decrypts_credential) {
    const request_case &rc = GetParam();
    caster_link link(rc.settings, caster_for(rc.settings), rc.port_above);
    // The names bind to the members of the link in the order they are declared, so reordering
    // those members changes what each name means here.
    auto &[s, caster, client] = link;
    ASSERT_TRUE(caster.listening());
    // Set up before the login, since the line looked for below is logged while the login runs.
    link_log log;

    char why[1024] = "";
    ASSERT_EQ(zr_gnss_ntrip_ready(&client.c, why, sizeof why), 1) << why;
    EXPECT_EQ(client.state(), NTRIP_STATE_AUTHENTICATED);
    EXPECT_TRUE(log.contains("191 [NTRIP] recv info: ICY 200 OK"));

    // The caster records the request before it answers.
    ASSERT_EQ(caster.connections(), 1u);
    const login_record login = caster.logins().at(0);
    const std::string expected = expected_request(s);
    EXPECT_EQ(login.request, expected) << "the request differs from login_request.http";
    // Pins the row to the edge it is meant for: if login_request.http changed its length, the case
    // would otherwise go on passing without testing the largest request.
    if (std::string(rc.name) == "request_of_511_bytes_is_sent") EXPECT_EQ(expected.size(), 511u);
    EXPECT_EQ(login.mountpoint, s.mountpoint);
    EXPECT_EQ(login.user, s.user) << "user name as the caster decoded it";
    // Has to be an ASSERT, because the next check dereferences the optional.
    ASSERT_TRUE(login.password.has_value()) << "the caster could not decrypt the password";
    EXPECT_EQ(*login.password, s.passwd) << "password as the caster decrypted it";
    EXPECT_EQ(login.token.size(), rc.token_bytes);
    EXPECT_EQ(login.authorization.size(), rc.base64_chars);
    EXPECT_TRUE(login.accepted);
}

// The row names become part of the test names, where gtest takes only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(login, request_bytes, ::testing::ValuesIn(request_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The login refuses on a connected socket, and the caster receives nothing: a request that
// would not fit its 512-byte buffer (not sent, not even cut), a state below connected, a
// socket that cannot send.
TEST(login, refusals_on_a_connected_socket_send_nothing) {
    // Each row connects normally, spoils one thing, and expects the login to give its text and
    // leave the state at the value given.
    struct row {
        const char *name;
        std::function<void(link_settings &)> settings;
        std::function<void(ntrip_client &)> before;  // done to the connected client
        int32_t state;                               // the state after the refusal
        std::string text;
    };
    // 512: one byte over; 554: every field at its maximum length.
    auto longest = [](size_t device_type_len, int32_t interval) {
        // Captures by copy, because the returned function is called after longest has returned and
        // its parameters are gone.
        return [=](link_settings &s) {
            s.mountpoint = repeat('M', 31);
            s.user = repeat('u', 31);
            s.passwd = repeat('p', 31);
            s.device_id = repeat('i', 127);
            s.device_type = repeat('t', device_type_len);
            // The interval counts by its digits. With a device type of 127 and a one-digit
            // interval the request would be 545 bytes; the ten digits of 2147483647 add 9 and make
            // 554.
            s.broadcast_interval = interval;
        };
    };
    auto same = [](link_settings &) {};
    auto nothing = [](ntrip_client &) {};
    const row rows[] = {
        {"request of 512 bytes", longest(94, 1), nothing, NTRIP_STATE_CONNECTED,
         "request too long, size:512"},
        {"request of 554 bytes", longest(127, 2147483647), nothing, NTRIP_STATE_CONNECTED,
         "request too long, size:554"},
        {"state init", same, [](ntrip_client &c) { zr::state_set(&c, NTRIP_STATE_INIT); },
         NTRIP_STATE_INIT, "ntrip is not connected"},
        {"socket shut for sending", same,
         [](ntrip_client &c) { ASSERT_EQ(::shutdown(c.sk, SHUT_WR), 0); }, NTRIP_STATE_CONNECTED,
         "ntrip socket and buffer fail ret=" + std::to_string(EPIPE)},
    };
    for (const row &r : rows) {
        link_settings settings;
        // The settings must be final before the link is built, as both the client and the caster's
        // expected credentials are made from them.
        r.settings(settings);
        caster_link link(settings, caster_for(settings));
        auto &[s, caster, client] = link;
        char why[1024] = "";
        ASSERT_TRUE(link.connect(why, sizeof why)) << r.name << ": " << why;
        // Runs only after the connect, so that the socket is up and the refusal can come from
        // nothing but the change made here.
        r.before(client.c);
        EXPECT_EQ(zr_gnss_ntrip_authenticate(&client.c, why, sizeof why), 0) << r.name;
        EXPECT_EQ(std::string(why), r.text) << r.name;
        EXPECT_EQ(client.state(), r.state) << r.name;
        // Hanging up comes before the record is read: while the connection is open, bytes could
        // still arrive and an empty request would prove nothing.
        ASSERT_TRUE(link.hang_up()) << r.name;
        EXPECT_EQ(caster.logins().at(0).request, "") << r.name << ": bytes reached the caster";
    }
}

// ---- The caster's answer ----------------------------------------------------------------

struct answer_case {
    const char *name;
    caster_session session;
    // The caster is given another password, while the client still sends the one from its
    // settings.
    bool wrong_password;
    int32_t result;
    std::string inner;  // the login's own text ("" on success)
};

// The acceptance line may stand anywhere in the 512 bytes of the one receive, and nowhere
// else: here it starts at byte 505, so only "ICY 20" lies within them.
const std::string straddling = repeat('b', 505) + "ICY 200 OK\r\n";

const answer_case answer_cases[] = {
    {"icy_ok_is_accepted", answering(caster_answer::icy_ok), false, 1, ""},
    {"banner_before_icy_is_accepted", answering(caster_answer::banner_then_icy_ok), false, 1, ""},
    {"icy_at_end_of_512_bytes_is_accepted",
     answering(caster_answer::custom, repeat('b', 502) + "ICY 200 OK"), false, 1, ""},
    {"http_200_without_icy_fails", answering(caster_answer::http_ok_without_icy), false, 0,
     "recv " + escaped(loopback_caster::http_ok_text())},
    {"icy_beyond_512_bytes_is_not_seen", answering(caster_answer::custom, straddling), false, 0,
     "recv " + escaped(straddling.substr(0, 512))},
    {"oversized_answer_is_cut_to_512_bytes", answering(caster_answer::oversized), false, 0,
     "recv " + escaped(loopback_caster::oversized_text().substr(0, 512))},
    {"close_without_answer_fails_with_closed_code", answering(caster_answer::close_at_once), false,
     0, "zr_sk_recv_nb fail ret=1009"},
    {"wrong_credentials_are_refused", answering(caster_answer::icy_ok), true, 0,
     "recv " + escaped(loopback_caster::unauthorized_text())},
};

// Both tests below take the same rows: the first calls the login alone, the second goes through
// zr_gnss_ntrip_ready, which adds its own text and closes the socket on failure.
class caster_answers : public ::testing::TestWithParam<answer_case> {};

// Changes the caster's side only. The session may still say icy_ok, but a credential that does not
// match is answered with the unauthorized text instead.
caster_config caster_answering(const answer_case &ac) {
    caster_config config = caster_for(link_settings{}, ac.session);
    if (ac.wrong_password) config.password = "another";
    return config;
}

// The login itself, with a reason buffer larger than any answer.
TEST_P(caster_answers, login_result_and_text) {
    const answer_case &ac = GetParam();
    caster_link link(link_settings{}, caster_answering(ac));
    auto &[s, caster, client] = link;
    link_log log;

    char why[1024] = "";
    // The login is refused below the connected state, so a failed connect would make the checks
    // that follow meaningless.
    ASSERT_TRUE(link.connect(why, sizeof why)) << why;
    EXPECT_EQ(client.state(), NTRIP_STATE_CONNECTED);
    EXPECT_EQ(zr_gnss_ntrip_authenticate(&client.c, why, sizeof why), ac.result);
    if (ac.result == 1) {
        EXPECT_EQ(client.state(), NTRIP_STATE_AUTHENTICATED);
        EXPECT_TRUE(log.contains("191 [NTRIP] recv info: ICY 200 OK"));
    } else {
        // The longest text is "recv " and 512 bytes, 517 in all, so this buffer shows it whole; a
        // shorter one would hide where the receive itself stops.
        EXPECT_EQ(std::string(why), ac.inner);
        EXPECT_EQ(client.state(), NTRIP_STATE_CONNECTED) << "a failed login keeps the state";
        EXPECT_FALSE(is_closed_fd(client.c.sk)) << "the login must not close the socket";
        // The log line numbered 191 belongs to an accepted login only, so a failure must leave
        // none.
        EXPECT_TRUE(log.numbered(191).empty());
    }
}

// The same answers under every segmentation of the caster's writes (see loopback_caster.h),
// one login each at one caster: the login's result and text never depend on how the answer
// is cut. The answer is gathered until it holds the acceptance, ends with its blank line,
// fills 512 bytes, or the caster closes.
TEST_P(caster_answers, login_result_and_text_under_every_segmentation) {
    const answer_case &ac = GetParam();
    caster_config config = caster_answering(ac);
    const std::string answer = ac.session.answer == caster_answer::custom
                                   ? ac.session.custom_answer
                                   : loopback_caster::answer_text(ac.session.answer);
    const std::vector<segmentation> cuts = every_segmentation(
        ac.wrong_password ? loopback_caster::unauthorized_text().size() : answer.size());
    config.sessions.clear();
    for (const segmentation &cut : cuts) {
        config.sessions.push_back(ac.session);
        config.sessions.back().cut = cut;
    }
    caster_link link(link_settings{}, config);
    auto &[s, caster, client] = link;
    for (size_t i = 0; i < cuts.size(); ++i) {
        const std::string under = cuts[i].name();
        char why[1024] = "";
        ASSERT_TRUE(link.connect(why, sizeof why)) << under << ": " << why;
        EXPECT_EQ(zr_gnss_ntrip_authenticate(&client.c, why, sizeof why), ac.result) << under;
        if (ac.result == 1) {
            EXPECT_EQ(client.state(), NTRIP_STATE_AUTHENTICATED) << under;
        } else {
            EXPECT_EQ(std::string(why), ac.inner) << under;
            EXPECT_EQ(client.state(), NTRIP_STATE_CONNECTED) << under;
        }
        zr::caster_socket_close(&client.c, zr::reason{nullptr, 0});
        client.set_state(NTRIP_STATE_INIT);
        ASSERT_TRUE(caster.wait_sessions_ended(i + 1, 5s)) << under;
        if (::testing::Test::HasFailure()) break;
    }
}

// The same answers through zr_gnss_ntrip_ready: wrapped once, cut to its 256-byte buffer,
// the socket closed on failure.
TEST_P(caster_answers, ready_wraps_login_text_and_closes_socket) {
    const answer_case &ac = GetParam();
    caster_link link(link_settings{}, caster_answering(ac));
    auto &[s, caster, client] = link;

    char why[1024] = "";
    EXPECT_EQ(zr_gnss_ntrip_ready(&client.c, why, sizeof why), ac.result);
    if (ac.result == 1) {
        EXPECT_EQ(client.state(), NTRIP_STATE_AUTHENTICATED);
        EXPECT_NE(client.c.sk, NTRIP_NO_SOCKET);
    } else {
        EXPECT_EQ(std::string(why), "zr_gnss_ntrip_authenticate filed, " + cut(ac.inner, 256));
        // With its socket closed the client is no longer connected.
        EXPECT_EQ(client.state(), NTRIP_STATE_INIT);
        EXPECT_EQ(client.c.sk, NTRIP_NO_SOCKET) << "the socket is closed and marked";
        EXPECT_TRUE(caster.wait_sessions_ended(1, 5s)) << "the caster never saw the close";
    }
}

// One instantiation serves both tests of the fixture, so the 8 rows run as 16 tests.
INSTANTIATE_TEST_SUITE_P(login, caster_answers, ::testing::ValuesIn(answer_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// One receive of 10 seconds, whatever the stream time-out: the slow case, kept alone.
TEST(login, silent_caster_fails_after_ten_seconds_with_timeout_code) {
    caster_link link(answering(caster_answer::silent));
    auto &[s, caster, client] = link;
    char why[1024] = "";
    // A steady clock, so that a change of the system time during the wait cannot falsify the
    // measure.
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(zr_gnss_ntrip_ready(&client.c, why, sizeof why), 0);
    const auto waited = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(std::string(why), "zr_gnss_ntrip_authenticate filed, zr_sk_recv_nb fail ret=" +
                                    std::to_string(ZR_SK_ERR_TIMEOUT));
    // The stream time-out is 3 s here: the answer wait must not follow it.
    EXPECT_GE(waited, 9500ms) << "the answer was not awaited for 10 seconds";
    EXPECT_EQ(client.c.sk, NTRIP_NO_SOCKET);
}

// ---- Failures before the network ---------------------------------------------------------

// The connect and the login refuse what they can see before the network: nothing moves.
TEST(login, refusals_before_the_network) {
    struct row {
        const char *name;
        // Connect and login share this signature, so one table drives both.
        int32_t (*step)(ntrip_client *, char *, uint32_t);
        // Passes a null client to the step; a real one is still built, and it must come out
        // unchanged too.
        bool no_client;
        int32_t state;
        std::string url;
        // Pointers to the members to be emptied. Rows that empty two fields show the order of the
        // checks, as the text must name the one checked first: mountpoint, user, passwd,
        // device_id, device_type.
        std::vector<std::string link_settings::*> empty;
        std::string text;
    };
    using L = link_settings;
    const auto connect = &zr_gnss_ntrip_connect;
    const auto login = &zr_gnss_ntrip_authenticate;
    const row rows[] = {
        {"connect: no client", connect, true, NTRIP_STATE_INIT, "127.0.0.1", {}, "ntrip is NULL"},
        {"connect: empty url", connect, false, NTRIP_STATE_INIT, "", {}, "url is NULL"},
        // RFC 6761: names under .invalid never resolve.
        {"connect: unknown host",
         connect,
         false,
         NTRIP_STATE_INIT,
         "no-such-caster.invalid",
         {},
         "get host err."},
        {"login: no client", login, true, NTRIP_STATE_CONNECTED, "127.0.0.1", {}, "ntirp is null"},
        {"login: state idle",
         login,
         false,
         NTRIP_STATE_IDLE,
         "127.0.0.1",
         {},
         "ntrip is not connected"},
        {"login: state init",
         login,
         false,
         NTRIP_STATE_INIT,
         "127.0.0.1",
         {},
         "ntrip is not connected"},
        {"login: state init before empty fields",
         login,
         false,
         NTRIP_STATE_INIT,
         "127.0.0.1",
         {&L::mountpoint},
         "ntrip is not connected"},
        {"login: mountpoint before user",
         login,
         false,
         NTRIP_STATE_CONNECTED,
         "127.0.0.1",
         {&L::mountpoint, &L::user},
         "mountpoint is null"},
        {"login: user before passwd",
         login,
         false,
         NTRIP_STATE_CONNECTED,
         "127.0.0.1",
         {&L::user, &L::passwd},
         "user is null"},
        {"login: passwd before device_id",
         login,
         false,
         NTRIP_STATE_CONNECTED,
         "127.0.0.1",
         {&L::passwd, &L::device_id},
         "passwd is null"},
        {"login: device_id before device_type",
         login,
         false,
         NTRIP_STATE_CONNECTED,
         "127.0.0.1",
         {&L::device_id, &L::device_type},
         "device_id is null"},
        {"login: device_type",
         login,
         false,
         NTRIP_STATE_CONNECTED,
         "127.0.0.1",
         {&L::device_type},
         "device_type is null"},
    };
    for (const row &r : rows) {
        link_settings s;
        s.url = r.url;
        // No caster runs in this test, so a step that got as far as connecting would end with
        // another text than the one expected.
        s.port = 2101;
        for (auto field : r.empty) s.*field = "";
        link_client client(s);
        // The state is set by hand, without a connection: the login rows get past the state check
        // while the socket is still unset, and the field checks must refuse before it is used.
        client.set_state(r.state);
        char why[256] = "";
        EXPECT_EQ(r.step(r.no_client ? nullptr : &client.c, why, sizeof why), 0) << r.name;
        EXPECT_EQ(std::string(why), r.text) << r.name;
        EXPECT_EQ(client.state(), r.state) << r.name;
        EXPECT_EQ(client.c.sk, NTRIP_NO_SOCKET) << r.name;
    }
}

// ---- Reason buffers ------------------------------------------------------------------------

TEST(login, reason_is_cut_to_capacity_and_optional) {
    // The text has 22 characters and needs 23 bytes with its terminator, so among the capacities
    // below 22 loses the last character and 23 is the first to hold it all.
    const std::string text = "ntrip is not connected";
    link_settings s;
    link_client client(s);
    client.set_state(NTRIP_STATE_INIT);
    for (uint32_t size : {0u, 1u, 8u, 22u, 23u, 64u}) {
        char buf[80];
        // The filler shows each byte that was written, and the buffer is larger than the largest
        // capacity so that an overrun lands inside it.
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(zr_gnss_ntrip_authenticate(&client.c, buf, size), 0);
        const std::string kept = size == 0 ? "" : cut(text, size);
        if (size == 0) {
            EXPECT_EQ(buf[0], '#') << "a capacity of 0 must write nothing";
        } else {
            EXPECT_EQ(std::string(buf), kept) << "capacity " << size;
        }
        // Starts at the capacity itself, the first byte that must be untouched; for a capacity of
        // 0 that covers the whole buffer.
        for (size_t i = size; i < sizeof buf; ++i)
            ASSERT_EQ(buf[i], '#') << "byte " << i << " written beyond a capacity of " << size;
    }
    EXPECT_EQ(zr_gnss_ntrip_authenticate(&client.c, nullptr, 0), 0);
    // A null buffer with a capacity of 64: the size alone must not lead to a write, even when the
    // client is null as well and there is a reason to report.
    EXPECT_EQ(zr_gnss_ntrip_connect(nullptr, nullptr, 64), 0);
}

}  // namespace
