// The bounded-wait receive and the mode switch beneath it, on real loopback sockets: every
// outcome, the blocking mode left behind, the caller's time-out record, the log lines,
// descriptors beyond the 1024 a select set can hold, and the worker's form that takes bytes
// no sooner than a given time.
#include <gtest/gtest.h>

#include <errno.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "loopback.h"
#include "platform/monotonic.h"
#include "platform/socket.h"
#include "zr_socket.h"

using zr_test::log_capture;
using zr_test::loopback_port;
using zr_test::tcp_pair;

namespace {

// No receive can give this count and no wait can give this many milliseconds, so finding it
// afterwards proves that the call did not write its output.
constexpr int32_t untouched = -77;

// Each test gets its own connection and log capture. The client side is the socket under test, and
// the server side is driven with plain system calls to send, close or reset. After a call the
// tests look at four things: the result, the count, the blocking mode left on the descriptor, and
// the log lines.
class recv_nb : public testing::Test {
  protected:
    // A fatal failure here makes the test framework skip the test body, so the bodies use both
    // descriptors without checking them again.
    void SetUp() override { ASSERT_TRUE(pair.ok()) << "no loopback connection"; }

    // One zr_sk_recv_nb on `sk` into `buf` with the given record, which must come back as it
    // went in.
    int32_t receive(int32_t sk, timeval tv) {
        // On Linux, select writes the time left back into the record it is given, so a copy is
        // kept to show that the caller's record is spared that.
        const timeval before = tv;
        // Set again for each call, so that a count from an earlier receive in the same test cannot
        // pass for a new one.
        count = untouched;
        int32_t result = zr_sk_recv_nb(sk, buf, sizeof buf, 0x7FFF, &tv, &count);
        EXPECT_EQ(tv.tv_sec, before.tv_sec) << "the caller's time-out record changed";
        EXPECT_EQ(tv.tv_usec, before.tv_usec) << "the caller's time-out record changed";
        return result;
    }

    // The order of these members matters: the pair connects to the port while it is being built,
    // so the port must come first. Threshold 0 also captures the start line, which is why tests
    // clear the log before they compare it.
    log_capture log{0};
    loopback_port port;
    tcp_pair pair{port};
    char buf[64] = {};
    int32_t count = untouched;
};

// Builds the whole line expected for a failure: the prefix names the call and the step that
// failed, and the code is the one logged, which can differ from the result returned to the caller.
std::string report(const char *prefix, int32_t code) {
    return "1147 [ZR_SOCKET] ERROR: " + std::string(prefix) + ", errno: " + std::to_string(code);
}

}  // namespace

TEST_F(recv_nb, zero_time_out_with_nothing_pending_times_out_at_once) {
    log.clear();
    EXPECT_EQ(receive(pair.client, timeval{0, 0}), ZR_SK_ERR_TIMEOUT);
    EXPECT_EQ(count, untouched);
    EXPECT_FALSE(zr_test::is_nonblocking(pair.client)) << "left non-blocking";
    EXPECT_TRUE(log.lines().empty()) << "a time-out is not reported";
}

TEST_F(recv_nb, data_that_arrives_is_taken_in_one_receive) {
    ASSERT_EQ(::send(pair.server, "RTCM", 4, 0), 4);
    // Waiting for the bytes to arrive first means that the receive finds them ready and the test
    // does not depend on timing.
    ASSERT_TRUE(zr_test::wait_readable(pair.client));
    log.clear();
    EXPECT_EQ(receive(pair.client, timeval{5, 0}), ZR_SK_OK);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(std::string(buf, 4), "RTCM");
    EXPECT_FALSE(zr_test::is_nonblocking(pair.client)) << "left non-blocking";
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(recv_nb, the_wait_ends_when_data_arrives_later) {
    // The delay normally lets the receive start waiting before any data exists. If the scheduler
    // reverses the order the test still passes, as the data is then simply ready.
    std::thread sender([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(::send(pair.server, "late", 4, 0), 4);
    });
    // Bounded generously: the data comes long before the time-out.
    int32_t result = receive(pair.client, timeval{60, 0});
    // The thread uses the fixture's socket, so it is joined before the test can end.
    sender.join();
    EXPECT_EQ(result, ZR_SK_OK);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(std::string(buf, 4), "late");
}

TEST_F(recv_nb, more_than_the_buffer_is_left_for_the_next_call) {
    const std::string sent(100, 'k');
    ASSERT_EQ(::send(pair.server, sent.data(), sent.size(), 0), 100);
    ASSERT_TRUE(zr_test::wait_readable(pair.client));
    EXPECT_EQ(receive(pair.client, timeval{5, 0}), ZR_SK_OK);
    // The first call fills the 64-byte buffer and the second takes the remaining 36 of the 100
    // bytes.
    EXPECT_EQ(count, static_cast<int32_t>(sizeof buf));
    EXPECT_EQ(receive(pair.client, timeval{5, 0}), ZR_SK_OK);
    EXPECT_EQ(count, 100 - static_cast<int32_t>(sizeof buf));
}

TEST_F(recv_nb, peer_close_answers_closed_with_count_zero) {
    pair.close_server();
    log.clear();
    EXPECT_EQ(receive(pair.client, timeval{10, 0}), ZR_SK_ERR_CLOSED);
    // A close writes the count as 0, unlike a time-out or an error, which leaves it alone.
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(zr_test::is_nonblocking(pair.client));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(recv_nb, socket_already_non_blocking_is_refused_before_any_wait) {
    ASSERT_EQ(::fcntl(pair.client, F_SETFL, ::fcntl(pair.client, F_GETFL) | O_NONBLOCK), 0);
    // With data ready, a receive that went ahead would succeed, so the untouched count below shows
    // that the refusal came first.
    ASSERT_EQ(::send(pair.server, "data", 4, 0), 4);
    ASSERT_TRUE(zr_test::wait_readable(pair.client));
    log.clear();
    EXPECT_EQ(receive(pair.client, timeval{30, 0}), ZR_SK_ERR_MODE);
    EXPECT_EQ(count, untouched) << "the data was taken";
    EXPECT_TRUE(zr_test::is_nonblocking(pair.client)) << "the caller's mode was changed";
    const std::vector<std::string> want = {
        report("zr_sk_recv_nb: zr_sk_set_nonblock:", ZR_SK_ERR_SAME_MODE)};
    EXPECT_EQ(log.lines(), want);
    // The line is spelled out once in full, which checks the report helper itself and pins the
    // number behind the same-mode code.
    EXPECT_EQ(want[0], "1147 [ZR_SOCKET] ERROR: zr_sk_recv_nb: zr_sk_set_nonblock:, errno: 1011");
}

TEST_F(recv_nb, closed_descriptor_fails_the_mode_switch) {
    log.clear();
    // The caller gets the general mode error, while the log line carries the system's own EBADF.
    EXPECT_EQ(receive(zr_test::closed_descriptor(), timeval{0, 0}), ZR_SK_ERR_MODE);
    EXPECT_EQ(count, untouched);
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{report("zr_sk_recv_nb: zr_sk_set_nonblock:", EBADF)});
}

TEST_F(recv_nb, failed_receive_is_reported_with_its_translated_code) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The byte makes the pipe's read end readable, so the wait succeeds and the failure comes from
    // the receive, which needs a socket. With an empty pipe the call would time out instead.
    ASSERT_EQ(::write(fds[1], "p", 1), 1);

    pair.reset_server();
    ASSERT_TRUE(zr_test::wait_readable(pair.client)) << "the reset never arrived";

    struct row {
        const char *what;
        int32_t sk;
        int32_t reported;
    };
    // ECONNRESET is logged with the system's number, while the error for a descriptor that is not
    // a socket is logged as the layer's own constant. Both give the caller the same result.
    const std::vector<row> rows = {
        {"reset by the peer (untranslated)", pair.client, ECONNRESET},
        {"not a socket", fds[0], ZR_SK_BSD_ENOTSOCK},
    };
    for (const auto &r : rows) {
        log.clear();
        EXPECT_EQ(receive(r.sk, timeval{5, 0}), ZR_SK_ERR_RECV) << r.what;
        EXPECT_EQ(count, untouched) << r.what;
        // The blocking mode must come back on the failure path too, or the next call on the
        // descriptor would be refused as already non-blocking.
        EXPECT_FALSE(zr_test::is_nonblocking(r.sk)) << r.what << ": left non-blocking";
        EXPECT_EQ(log.lines(),
                  std::vector<std::string>{report("zr_sk_recv_nb: zr_sk_recv:", r.reported)})
            << r.what;
    }
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST_F(recv_nb, time_out_record_that_select_refuses_fails_the_wait) {
    // The data stays pending through all three records, so each failure is due to the record and
    // not to an empty socket.
    ASSERT_EQ(::send(pair.server, "data", 4, 0), 4);
    ASSERT_TRUE(zr_test::wait_readable(pair.client));
    // The last record adds up to a positive time, just under 3 seconds, but its negative
    // microseconds alone are enough to refuse it.
    for (const timeval tv : {timeval{-1, 0}, timeval{0, -1}, timeval{3, -5}}) {
        log.clear();
        EXPECT_EQ(receive(pair.client, tv), ZR_SK_ERR_SELECT)
            << tv.tv_sec << " s " << tv.tv_usec << " us";
        EXPECT_EQ(count, untouched);
        EXPECT_FALSE(zr_test::is_nonblocking(pair.client));
        EXPECT_EQ(log.lines(),
                  std::vector<std::string>{report("zr_sk_recv_nb: zr_sk_select:", EINVAL)});
    }
}

TEST_F(recv_nb, descriptor_beyond_a_select_set_works) {
    rlimit lim{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &lim), 0);
    constexpr int high = 1500;
    // Descriptor 1500 needs a limit of at least 1501, and an ordinary process can raise its soft
    // limit only as far as the hard one.
    if (lim.rlim_max != RLIM_INFINITY && lim.rlim_max <= static_cast<rlim_t>(high))
        GTEST_SKIP() << "the hard file limit " << lim.rlim_max << " is too low";
    lim.rlim_cur = lim.rlim_max == RLIM_INFINITY ? 4096 : lim.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lim), 0);
    // The duplicate shares the connection and its status flags with the client descriptor; only
    // the number is different, and it is past what a select set can hold.
    ASSERT_EQ(::dup2(pair.client, high), high);

    log.clear();
    EXPECT_EQ(receive(high, timeval{0, 0}), ZR_SK_ERR_TIMEOUT);
    ASSERT_EQ(::send(pair.server, "far", 3, 0), 3);
    EXPECT_EQ(receive(high, timeval{10, 0}), ZR_SK_OK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::string(buf, 3), "far");
    pair.close_server();
    EXPECT_EQ(receive(high, timeval{10, 0}), ZR_SK_ERR_CLOSED);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(zr_test::is_nonblocking(high));
    EXPECT_TRUE(log.lines().empty());
    ::close(high);
}

// The worker's receive after a chunk takes nothing sooner than a set time: bytes that are
// there earlier stay in the socket until then, the time-out bounds only the wait for bytes,
// and the stop's wake ends the wait for the time as it ends the wait for bytes.
TEST_F(recv_nb, bytes_that_come_early_are_taken_at_their_time) {
    // A write makes this descriptor readable and a read sets its counter back to zero. Being
    // non-blocking, it makes the read further down fail rather than hang if no signal was sent.
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_GE(wake, 0);
    struct row {
        const char *what;
        timeval timeout;
        int64_t hold_ms;        // the time to take them, from now
        int64_t wake_after_ms;  // the wake's signal, from now (-1: none)
        int32_t result;
    };
    // A hold of -1000 puts the time one second in the past, so nothing is held back. In the third
    // row the bytes are already there, so a time-out of zero must not cut the 150 ms hold short.
    // In the last, the wake comes after 100 ms of a 60 second hold.
    const std::vector<row> rows = {
        {"their time has passed", timeval{5, 0}, -1000, -1, ZR_SK_OK},
        {"their time comes later", timeval{5, 0}, 150, -1, ZR_SK_OK},
        {"the time-out bounds the wait for bytes only", timeval{0, 0}, 150, -1, ZR_SK_OK},
        {"the wake ends the wait", timeval{5, 0}, 60000, 100, ZR_SK_ERR_STOPPED},
    };
    for (const auto &r : rows) {
        // Each row sends its own four bytes and must also use them up, or the next row would count
        // eight.
        ASSERT_EQ(::send(pair.server, "tick", 4, 0), 4) << r.what;
        ASSERT_TRUE(zr_test::wait_readable(pair.client)) << r.what;
        std::thread signal;
        if (r.wake_after_ms >= 0)
            signal = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(r.wake_after_ms));
                const uint64_t one = 1;
                EXPECT_EQ(::write(wake, &one, sizeof one), 8);
            });
        log.clear();
        count = untouched;
        // The hold is turned from milliseconds into nanoseconds on the monotonic clock: 150
        // becomes 150000000 past now.
        const int64_t not_before = zr::monotonic_ns() + r.hold_ms * 1000000;
        const int32_t result =
            zr::sk_recv_wait(pair.client, buf, sizeof buf, r.timeout, &count, wake, not_before);
        // Read before the join, so that time spent waiting for the signal thread is not counted as
        // part of the receive.
        const int64_t returned = zr::monotonic_ns();
        if (signal.joinable()) signal.join();
        EXPECT_EQ(result, r.result) << r.what;
        EXPECT_FALSE(zr_test::is_nonblocking(pair.client)) << r.what << ": left non-blocking";
        EXPECT_TRUE(log.lines().empty()) << r.what;
        if (r.result == ZR_SK_OK) {
            EXPECT_GE(returned, not_before) << r.what << ": taken before their time";
            EXPECT_EQ(count, 4) << r.what;
            EXPECT_EQ(std::string(buf, 4), "tick") << r.what;
        } else {
            EXPECT_LT(returned, not_before) << r.what << ": the wake did not end the wait";
            EXPECT_EQ(count, untouched) << r.what;
            // The bytes stay for the next receive.
            uint64_t drained = 0;
            // Takes the signal back, so that the wake does not stay raised for a row that might
            // follow.
            EXPECT_EQ(::read(wake, &drained, sizeof drained), 8);
            EXPECT_EQ(receive(pair.client, timeval{5, 0}), ZR_SK_OK) << r.what;
            EXPECT_EQ(count, 4) << r.what;
        }
    }
    ::close(wake);
}

TEST(sk_set_nonblock, switches_once_then_reports_the_same_mode) {
    loopback_port port;
    tcp_pair pair(port);
    ASSERT_TRUE(pair.ok());
    struct row {
        int32_t flag;
        int32_t result;
        bool nonblocking_after;
    };
    // The steps run in order on one socket, each starting from the mode the last one left. Any
    // flag other than 0 asks for non-blocking, so 7 after 1 is no change and gets the same-mode
    // code.
    const std::vector<row> steps = {
        {0, ZR_SK_ERR_SAME_MODE, false}, {1, ZR_SK_OK, true},  {1, ZR_SK_ERR_SAME_MODE, true},
        {7, ZR_SK_ERR_SAME_MODE, true},  {0, ZR_SK_OK, false}, {0, ZR_SK_ERR_SAME_MODE, false},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(zr_sk_set_nonblock(pair.client, steps[i].flag), steps[i].result) << "step " << i;
        EXPECT_EQ(zr_test::is_nonblocking(pair.client), steps[i].nonblocking_after) << "step " << i;
    }
    // Here the system's error number is itself the result, not one of the layer's codes.
    EXPECT_EQ(zr_sk_set_nonblock(zr_test::closed_descriptor(), 1), EBADF);
}

TEST(sk_set_nonblock, keeps_the_other_status_flags) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Setting only this flag leaves the pipe blocking, so the first switch below is a real change.
    // A switch that wrote its own flag alone, without reading the others first, would lose the
    // append flag.
    ASSERT_EQ(::fcntl(fds[1], F_SETFL, O_APPEND), 0);
    ASSERT_EQ(zr_sk_set_nonblock(fds[1], 1), ZR_SK_OK);
    EXPECT_NE(::fcntl(fds[1], F_GETFL) & O_APPEND, 0);
    ASSERT_EQ(zr_sk_set_nonblock(fds[1], 0), ZR_SK_OK);
    EXPECT_NE(::fcntl(fds[1], F_GETFL) & O_APPEND, 0);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(sk_wait_ms, time_out_records_become_poll_milliseconds) {
    struct row {
        int64_t sec, usec;
        int32_t result;
        int32_t ms;
    };
    // Part of a millisecond is rounded up, so 1001 microseconds become 2 ms and a short wait never
    // turns into none. Results too large for 32 bits are held at the maximum: 2147483 s and 647001
    // us round up to 2147483648 ms, one too many. A second of -1 is accepted with 1000000
    // microseconds, as the carry brings it to zero, but negative microseconds are refused whatever
    // the seconds are.
    const std::vector<row> rows = {
        {0, 0, ZR_SK_OK, 0},
        {0, 1, ZR_SK_OK, 1},
        {0, 999, ZR_SK_OK, 1},
        {0, 1000, ZR_SK_OK, 1},
        {0, 1001, ZR_SK_OK, 2},
        {2, 0, ZR_SK_OK, 2000},
        {1, 500000, ZR_SK_OK, 1500},
        {0, 999999, ZR_SK_OK, 1000},
        {0, 2500000, ZR_SK_OK, 2500},  // select carries whole seconds out of the microseconds
        {-1, 1000000, ZR_SK_OK, 0},
        {INT32_MAX, 0, ZR_SK_OK, INT32_MAX},
        {2147483, 647001, ZR_SK_OK, INT32_MAX},
        {-1, 0, EINVAL, untouched},
        {0, -1, EINVAL, untouched},
        {5, -1, EINVAL, untouched},
        {INT32_MIN, 0, EINVAL, untouched},
    };
    for (const auto &r : rows) {
        timeval tv{};
        tv.tv_sec = static_cast<time_t>(r.sec);
        tv.tv_usec = static_cast<suseconds_t>(r.usec);
        // Preset so that the refused records can show that they leave the output as it was.
        int32_t ms = untouched;
        EXPECT_EQ(zr::sk_wait_ms(tv, &ms), r.result) << r.sec << " s " << r.usec << " us";
        EXPECT_EQ(ms, r.ms) << r.sec << " s " << r.usec << " us";
    }
}
