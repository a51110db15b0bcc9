// The one-call wrappers on real loopback sockets: creation and its error text, connect, send
// and receive, close, shutdown, getsockopt, select, the TCP state and the address helpers.
#include <gtest/gtest.h>

#include <errno.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "loopback.h"
#include "platform/socket.h"
#include "zr_socket.h"

using zr_test::closed_descriptor;
using zr_test::loopback_port;
using zr_test::tcp_pair;

namespace {

// Put into output variables before a call. It is neither a descriptor nor a byte count, so finding
// it afterwards shows that the call wrote nothing.
constexpr int32_t untouched = -77;

// Supplies open descriptors that are not sockets, which makes the platform answer ENOTSOCK instead
// of EBADF. fd[0] is the read end, fd[1] the write end.
struct pipe_ends {
    int fd[2] = {-1, -1};
    pipe_ends() { EXPECT_EQ(::pipe(fd), 0); }
    ~pipe_ends() {
        ::close(fd[0]);
        ::close(fd[1]);
    }
};

// Lowers the file limit to nothing for its lifetime, so that creating a socket fails; the
// limit comes back before the test ends (the test runtime itself opens files at exit).
class no_descriptors_left {
  public:
    no_descriptors_left() {
        EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &saved_), 0);
        rlimit none = saved_;
        // Only the soft limit drops. The hard limit stays, so the destructor can raise the soft
        // one again without privileges. Descriptors that are already open keep working; just new
        // ones are refused.
        none.rlim_cur = 0;
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    }
    ~no_descriptors_left() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    // A copy would put the limit back when it is destroyed, while the first guard still relies on
    // it being zero.
    no_descriptors_left(const no_descriptors_left &) = delete;
    no_descriptors_left &operator=(const no_descriptors_left &) = delete;

  private:
    rlimit saved_{};
};

// What the platform itself answers to socket(): Linux says EINVAL to an unknown type, a
// user-mode emulator may say otherwise; an untranslated code must come through unchanged.
int32_t platform_errno_of_socket(int family, int type, int protocol) {
    int fd = ::socket(family, type, protocol);
    if (fd >= 0) {
        ::close(fd);
        return 0;
    }
    // errno is read straight after the failed call, before another library call can change it.
    return errno;
}

}  // namespace

TEST(sk_create, init_makes_a_blocking_tcp_socket_with_both_time_outs) {
    int32_t sk = untouched;
    // Filled beforehand so that a write on success, even of an empty text, would be noticed.
    char text[ZR_SK_ERR_TEXT_SIZE] = "unchanged";
    ASSERT_EQ(zr_sk_init(&sk, text, 7), ZR_SK_OK);
    ASSERT_GE(sk, 0);
    EXPECT_STREQ(text, "unchanged") << "success writes no text";
    EXPECT_FALSE(zr_test::is_nonblocking(sk));

    int type = 0;
    socklen_t len = sizeof type;
    ASSERT_EQ(::getsockopt(sk, SOL_SOCKET, SO_TYPE, &type, &len), 0);
    EXPECT_EQ(type, SOCK_STREAM);
    // The single time-out argument must reach both directions as whole seconds: 7 becomes tv_sec 7
    // and tv_usec 0.
    for (int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
        timeval tv{};
        // getsockopt takes the buffer size in len and overwrites it with the size returned, so it
        // is set again before the next query.
        len = sizeof tv;
        ASSERT_EQ(::getsockopt(sk, SOL_SOCKET, option, &tv, &len), 0);
        EXPECT_EQ(tv.tv_sec, 7) << "option " << option;
        EXPECT_EQ(tv.tv_usec, 0) << "option " << option;
    }
    EXPECT_EQ(zr_sk_close(sk), ZR_SK_OK);
}

TEST(sk_create, socket_translates_refusals_and_keeps_the_word) {
    struct row {
        const char *what;
        int32_t family, type, protocol;
        int32_t code;
    };
    // The last row asks the platform for its answer while the table is being built, so the
    // expected value follows the system the test runs on.
    const std::vector<row> rows = {
        {"unknown family", 250, SOCK_STREAM, 0, ZR_SK_BSD_EAFNOSUPPORT},
        {"tcp family, udp protocol", AF_INET, SOCK_STREAM, IPPROTO_UDP, ZR_SK_BSD_EPROTONOSUPPORT},
        {"unknown type (untranslated)", AF_INET, 999, 0, platform_errno_of_socket(AF_INET, 999, 0)},
    };
    for (const auto &r : rows) {
        // A new variable per row, so that a write in one row cannot hide or cause a failure in the
        // next.
        int32_t sk = untouched;
        EXPECT_EQ(zr_sk_socket(r.family, r.type, r.protocol, &sk), r.code) << r.what;
        EXPECT_EQ(sk, untouched) << r.what << ": the descriptor word was written on failure";
    }
    // The counterpart to the refusals: on success the descriptor word is written.
    int32_t sk = untouched;
    ASSERT_EQ(zr_sk_socket(AF_INET, SOCK_DGRAM, 0, &sk), ZR_SK_OK);
    EXPECT_GE(sk, 0);
    ::close(sk);
}

TEST(sk_create, init_failure_writes_its_text_and_keeps_the_word) {
    // With no descriptor left the platform refuses with EMFILE, which passes untranslated.
    int32_t sk = untouched;
    char text[ZR_SK_ERR_TEXT_SIZE] = {};
    int32_t code = 0;
    {
        // The guard lives only for this block. The limit is back before the expectations run, so
        // reporting a failure can open files again.
        no_descriptors_left guard;
        code = zr_sk_init(&sk, text, 5);
    }
    EXPECT_EQ(code, EMFILE);
    EXPECT_EQ(sk, untouched);
    // The text ends in the same number that was returned; on Linux, where EMFILE is 24, it reads
    // "create socket fail sk_ret=24".
    EXPECT_EQ(std::string(text), "create socket fail sk_ret=" + std::to_string(EMFILE));
}

TEST(sk_create, error_texts_are_cut_to_the_callers_capacity) {
    char buf[16];
    // The filler makes a write past the stated capacity visible, since the real array is larger
    // than the capacity passed on.
    std::memset(buf, '#', sizeof buf);
    int32_t sk = untouched;
    {
        no_descriptors_left guard;
        // The capacity counts the closing zero. With 10, "create so" fills bytes 0 to 8, the zero
        // goes to byte 9, and bytes 10 to 15 must still hold the filler.
        EXPECT_EQ(zr::sk_init(&sk, zr::reason{buf, 10}, 5), EMFILE);
    }
    EXPECT_EQ(std::string(buf), "create so") << "cut to 9 characters and a zero";
    for (size_t i = 10; i < sizeof buf; ++i) EXPECT_EQ(buf[i], '#') << "byte " << i << " written";

    std::memset(buf, '#', sizeof buf);
    // The same rule on the closing side: capacity 8 leaves seven characters, "close s", with the
    // zero at byte 7.
    EXPECT_EQ(zr::sk_uninit(closed_descriptor(), zr::reason{buf, 8}), EBADF);
    EXPECT_EQ(std::string(buf), "close s");
    for (size_t i = 8; i < sizeof buf; ++i) EXPECT_EQ(buf[i], '#') << "byte " << i << " written";
}

TEST(sk_create, eperm_is_never_reported_as_success) {
    // A raw socket needs CAP_NET_RAW; without it the platform answers EPERM, the number that
    // equals the success code.
    if (::geteuid() == 0 && ::setresuid(65534, 65534, 65534) != 0)
        GTEST_SKIP() << "running as root and cannot drop to an unprivileged user";
    int32_t sk = untouched;
    int32_t code = zr_sk_socket(AF_INET, SOCK_RAW, IPPROTO_ICMP, &sk);
    // Only a socket made tells that raw sockets are allowed: an EPERM answered as itself
    // (1, the success code) leaves sk untouched.
    if (code == ZR_SK_OK && sk != untouched) {
        ::close(sk);
        GTEST_SKIP() << "raw sockets are allowed here";
    }
    EXPECT_EQ(code, ZR_SK_ERR_EPERM);
    EXPECT_EQ(sk, untouched);
}

TEST(sk_close, second_close_answers_ebadf_with_its_text) {
    int32_t sk = -1;
    ASSERT_EQ(zr_sk_init(&sk, nullptr, 5), ZR_SK_OK);
    char text[ZR_SK_ERR_TEXT_SIZE] = "unchanged";
    EXPECT_EQ(zr_sk_uninit(sk, text), ZR_SK_OK);
    EXPECT_STREQ(text, "unchanged");
    // The descriptor number is still free because nothing was opened since the first close. An
    // open in between could receive the same number, and this call would then close that one.
    EXPECT_EQ(zr_sk_uninit(sk, text), EBADF);
    EXPECT_EQ(std::string(text), "close socket fail ret:" + std::to_string(EBADF));
    EXPECT_EQ(zr_sk_uninit(sk, nullptr), EBADF) << "a null text buffer is allowed";
    EXPECT_EQ(zr_sk_close(sk), EBADF);
}

TEST(sk_connect, failures_carry_their_bsd_codes) {
    loopback_port closed(false);
    sockaddr_in to_closed = closed.address();

    loopback_port listening;
    tcp_pair connected(listening);
    ASSERT_TRUE(connected.ok());
    sockaddr_in to_listening = listening.address();

    // Same port as the listening socket but a different family and a longer structure, so the
    // refusal comes from the family and not from a missing listener.
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_loopback;
    v6.sin6_port = to_listening.sin_port;

    pipe_ends p;

    // Two unconnected sockets, one per row that needs one, so that the refused attempt on the
    // first leaves no state behind for the IPv6 row.
    int32_t fresh = -1;
    ASSERT_EQ(zr_sk_init(&fresh, nullptr, 5), ZR_SK_OK);
    int32_t fresh2 = -1;
    ASSERT_EQ(zr_sk_init(&fresh2, nullptr, 5), ZR_SK_OK);

    struct row {
        const char *what;
        int32_t sk;
        const sockaddr *addr;
        uint32_t len;
        int32_t code;
    };
    // The rows point at the local address structures, which must outlive the loop. The closed
    // descriptor is picked while the table is built, so no descriptor may be opened between here
    // and the loop, or its number could come back into use.
    const std::vector<row> rows = {
        {"nothing listens", fresh, reinterpret_cast<sockaddr *>(&to_closed), sizeof to_closed,
         ZR_SK_BSD_ECONNREFUSED},
        {"already connected", connected.client, reinterpret_cast<sockaddr *>(&to_listening),
         sizeof to_listening, ZR_SK_BSD_EISCONN},
        {"ipv6 address on an ipv4 socket", fresh2, reinterpret_cast<sockaddr *>(&v6), sizeof v6,
         ZR_SK_BSD_EAFNOSUPPORT},
        {"not a socket", p.fd[0], reinterpret_cast<sockaddr *>(&to_listening), sizeof to_listening,
         ZR_SK_BSD_ENOTSOCK},
        {"closed descriptor (untranslated)", closed_descriptor(),
         reinterpret_cast<sockaddr *>(&to_listening), sizeof to_listening, EBADF},
    };
    for (const auto &r : rows) EXPECT_EQ(zr_sk_connect(r.sk, r.addr, r.len), r.code) << r.what;
    ::close(fresh);
    ::close(fresh2);
}

TEST(sk_transfer, send_and_receive_report_their_counts) {
    loopback_port port;
    tcp_pair pair(port);
    ASSERT_TRUE(pair.ok());

    int32_t sent = untouched;
    ASSERT_EQ(zr_sk_send(pair.client, "hello", 5, 0, &sent), ZR_SK_OK);
    EXPECT_EQ(sent, 5);
    char got[16] = {};
    // Loopback delivery is not instantaneous for the receiver; waiting first keeps the plain recv
    // from depending on timing.
    ASSERT_TRUE(zr_test::wait_readable(pair.server));
    ASSERT_EQ(::recv(pair.server, got, sizeof got, 0), 5);
    EXPECT_EQ(std::string(got, 5), "hello");

    ASSERT_EQ(::send(pair.server, "abc", 3, 0), 3);
    ASSERT_TRUE(zr_test::wait_readable(pair.client));
    int32_t received = untouched;
    // Smaller than the three bytes sent. The first receive takes "ab" and leaves "c" queued in the
    // connection.
    char buf[2] = {};
    ASSERT_EQ(zr_sk_recv(pair.client, buf, sizeof buf, 0, &received), ZR_SK_OK);
    EXPECT_EQ(received, 2) << "one receive takes at most the buffer's size";
    EXPECT_EQ(std::string(buf, 2), "ab");

    // Closing does not discard what was already sent: the next receive still yields the leftover
    // "c", count 1, and only the one after it meets the end of the stream.
    pair.close_server();
    ASSERT_EQ(zr_sk_recv(pair.client, buf, sizeof buf, 0, &received), ZR_SK_OK);
    EXPECT_EQ(received, 1);
    // Reset so that the 0 expected below must have been written by the call itself.
    received = untouched;
    ASSERT_EQ(zr_sk_recv(pair.client, buf, sizeof buf, 0, &received), ZR_SK_OK)
        << "the peer's end of stream is a success";
    EXPECT_EQ(received, 0);
}

TEST(sk_transfer, failures_translate_and_keep_the_count) {
    pipe_ends p;
    int32_t unconnected = -1;
    ASSERT_EQ(zr_sk_init(&unconnected, nullptr, 5), ZR_SK_OK);
    loopback_port port;
    tcp_pair pair(port);
    ASSERT_TRUE(pair.ok());
    // The server end stays open and silent, so a blocking receive would wait here instead of
    // answering at once with the would-block code.
    ASSERT_EQ(zr_sk_set_nonblock(pair.client, 1), ZR_SK_OK);

    struct row {
        const char *what;
        bool send;
        int32_t sk;
        int32_t code;
    };
    const std::vector<row> rows = {
        {"receive on a pipe", false, p.fd[0], ZR_SK_BSD_ENOTSOCK},
        {"send on a pipe", true, p.fd[1], ZR_SK_BSD_ENOTSOCK},
        {"receive before connecting", false, unconnected, ZR_SK_BSD_ENOTCONN},
        {"receive with nothing there, non-blocking", false, pair.client, ZR_SK_BSD_EAGAIN},
        {"receive on a closed descriptor", false, closed_descriptor(), EBADF},
    };
    for (const auto &r : rows) {
        // Seven letters and the closing zero fill the eight bytes, so the buffer serves as data
        // for the send rows and as space for the receive rows.
        char buf[8] = "payload";
        int32_t count = untouched;
        int32_t code = r.send ? zr_sk_send(r.sk, buf, sizeof buf, 0, &count)
                              : zr_sk_recv(r.sk, buf, sizeof buf, 0, &count);
        EXPECT_EQ(code, r.code) << r.what;
        EXPECT_EQ(count, untouched) << r.what << ": the count was written on failure";
    }
    ::close(unconnected);
}

TEST(sk_transfer, send_after_the_peer_reset_fails_without_ending_the_process) {
    loopback_port port;
    tcp_pair pair(port);
    ASSERT_TRUE(pair.ok());
    pair.reset_server();
    // A reset also makes a socket readable. Without this wait the first send could go out before
    // the reset arrives and succeed.
    ASSERT_TRUE(zr_test::wait_readable(pair.client)) << "the reset never arrived";

    // The first send after the reset reports it, every later one reports the broken pipe; a
    // send that raised SIGPIPE would end this test here.
    for (int attempt = 0; attempt < 3; ++attempt) {
        int32_t sent = untouched;
        int32_t code = zr_sk_send(pair.client, "x", 1, 0, &sent);
        EXPECT_NE(code, ZR_SK_OK) << "attempt " << attempt;
        // Both codes pass untranslated. The check accepts either one at each attempt and does not
        // insist on the order.
        EXPECT_TRUE(code == ECONNRESET || code == EPIPE) << "attempt " << attempt << ": " << code;
        EXPECT_EQ(sent, untouched) << "attempt " << attempt;
    }
}

TEST(sk_shutdown, answers_per_descriptor_kind) {
    pipe_ends p;
    int32_t unconnected = -1;
    ASSERT_EQ(zr_sk_init(&unconnected, nullptr, 5), ZR_SK_OK);
    loopback_port port;
    tcp_pair pair(port);
    ASSERT_TRUE(pair.ok());

    // Closes the sending direction only. The peer then reads an end of stream, seen below as a
    // recv result of 0.
    EXPECT_EQ(zr_sk_shutdown(pair.client, SHUT_WR), ZR_SK_OK);
    char c;
    ASSERT_TRUE(zr_test::wait_readable(pair.server));
    EXPECT_EQ(::recv(pair.server, &c, 1, 0), 0) << "the peer did not see the end of stream";
    EXPECT_EQ(zr_sk_shutdown(unconnected, SHUT_RDWR), ZR_SK_BSD_ENOTCONN);
    EXPECT_EQ(zr_sk_shutdown(p.fd[0], SHUT_RDWR), ZR_SK_BSD_ENOTSOCK);
    // 99 is no valid direction. The platform's EINVAL comes back with its own number, unlike the
    // two translated refusals above.
    EXPECT_EQ(zr_sk_shutdown(pair.client, 99), EINVAL);
    ::close(unconnected);
}

TEST(sk_getsockopt, reads_an_option_or_translates_the_refusal) {
    pipe_ends p;
    int32_t sk = -1;
    ASSERT_EQ(zr_sk_init(&sk, nullptr, 5), ZR_SK_OK);

    int32_t value = untouched;
    // Carries the buffer size in and the written size out, so it must be set before the call.
    uint32_t length = sizeof value;
    ASSERT_EQ(zr_sk_getsockopt(sk, SOL_SOCKET, SO_TYPE, &value, &length), ZR_SK_OK);
    EXPECT_EQ(value, SOCK_STREAM);
    EXPECT_EQ(length, sizeof value);

    struct row {
        const char *what;
        int32_t sk, level, option;
        int32_t code;
    };
    const std::vector<row> rows = {
        {"not a socket", p.fd[0], SOL_SOCKET, SO_TYPE, ZR_SK_BSD_ENOTSOCK},
        {"unknown tcp option", sk, IPPROTO_TCP, 9999, ZR_SK_BSD_ENOPROTOOPT},
        {"closed descriptor", closed_descriptor(), SOL_SOCKET, SO_TYPE, EBADF},
    };
    for (const auto &r : rows) {
        // Both variables are restored per row, since the checks below require that a refusal
        // changes neither the value nor the length.
        value = untouched;
        length = sizeof value;
        EXPECT_EQ(zr_sk_getsockopt(r.sk, r.level, r.option, &value, &length), r.code) << r.what;
        EXPECT_EQ(value, untouched) << r.what;
        EXPECT_EQ(length, sizeof value) << r.what;
    }
    ::close(sk);
}

TEST(sk_select, counts_ready_descriptors_or_passes_the_error_on) {
    loopback_port port;
    tcp_pair pair(port);
    ASSERT_TRUE(pair.ok());
    ASSERT_EQ(::send(pair.server, "z", 1, 0), 1);
    ASSERT_TRUE(zr_test::wait_readable(pair.client));

    fd_set read_set;
    FD_ZERO(&read_set);
    FD_SET(pair.client, &read_set);
    // An upper bound only: the byte is known to be waiting, so the call returns without using the
    // five seconds.
    timeval tv{5, 0};
    int32_t ready = untouched;
    // The first argument is the highest descriptor plus one; passing the descriptor itself would
    // leave it out of the check. On return the set holds just the ready descriptors.
    ASSERT_EQ(zr_sk_select(pair.client + 1, &read_set, nullptr, nullptr, &tv, &ready), ZR_SK_OK);
    EXPECT_EQ(ready, 1);
    EXPECT_TRUE(FD_ISSET(pair.client, &read_set));

    ready = untouched;
    // A negative time-out is refused by the platform itself, so no descriptor sets are needed. The
    // count must then stay unwritten.
    timeval bad{-1, 0};
    EXPECT_EQ(zr_sk_select(1, nullptr, nullptr, nullptr, &bad, &ready), EINVAL);
    EXPECT_EQ(ready, untouched);
}

TEST(sk_conn_state, follows_the_tcp_machine) {
    loopback_port port;
    tcp_pair pair(port);
    ASSERT_TRUE(pair.ok());
    // The results are Linux's TCP state numbers: 1 established, 8 close wait, 10 listen. They are
    // states, not result codes, although 1 is also ZR_SK_OK.
    EXPECT_EQ(zr_sk_get_conn_state(pair.client), 1) << "connected";
    EXPECT_EQ(zr_sk_get_conn_state(port.fd()), 10) << "listening";

    pair.close_server();
    // The state changes only once the peer's end of stream has arrived. The client then stays in
    // close wait, because its own side is still open.
    ASSERT_TRUE(zr_test::wait_readable(pair.client)) << "the peer's end never arrived";
    EXPECT_EQ(zr_sk_get_conn_state(pair.client), 8) << "close wait after the peer closed";
}

TEST(sk_conn_state, a_failed_query_never_reads_as_established) {
    pipe_ends p;
    int32_t udp = -1;
    ASSERT_EQ(zr_sk_socket(AF_INET, SOCK_DGRAM, 0, &udp), ZR_SK_OK);
    struct row {
        const char *what;
        int32_t sk;
    };
    const std::vector<row> rows = {
        {"closed descriptor", closed_descriptor()},
        {"not a socket", p.fd[0]},
        {"not tcp", udp},
    };
    // Linux numbers its TCP states from 1, so 0 cannot be mistaken for one of them. Returning an
    // error number here could collide with a state.
    for (const auto &r : rows) EXPECT_EQ(zr_sk_get_conn_state(r.sk), 0) << r.what;
    ::close(udp);
}

TEST(sk_address, inet_helpers_pass_the_platform_results_on) {
    struct row {
        const char *text;
        uint32_t addr;
    };
    const std::vector<row> rows = {
        {"127.0.0.1", htonl(0x7F000001u)}, {"10.1.2.3", htonl(0x0A010203u)},
        {"255.255.255.255", 0xFFFFFFFFu},  {"caster.example", 0xFFFFFFFFu},
        {"1.2.3.256", 0xFFFFFFFFu},
    };
    for (const auto &r : rows) EXPECT_EQ(zr_sk_inet_addr(r.text), r.addr) << r.text;
    EXPECT_STREQ(zr_sk_inet_ntoa(htonl(0xC0A80001u)), "192.168.0.1");
    // The round trip shows that both helpers use the same byte order.
    EXPECT_STREQ(zr_sk_inet_ntoa(zr_sk_inet_addr("10.1.2.3")), "10.1.2.3");
}
