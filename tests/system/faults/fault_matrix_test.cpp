// Fault injection against the loopback caster, one cell per fault, through the application
// interface with the real worker. Each cell checks: no crash; every delivery is a frame due
// at its place (the byte-by-byte model over the bytes the caster wrote); the recovery the
// client promises, within its times (a failed pass pauses 1 second and tries again; a
// stream silent for broadcast_interval + 2 = 3 seconds is given up; the login waits 10
// seconds for the answer); a stop in the middle of the fault that returns promptly; and
// the same open descriptors afterwards.
//
// Most cells script three sessions: the fault, a clean session that shows the recovery,
// and the fault again, during which the client is stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "log_capture.h"
#include "running_client.h"

namespace zr_test {
namespace {

// Frames of 64 plain bytes, written in a few segments.
frame_stream clean_stream(uint32_t seed, size_t frames = 12) {
    frame_stream s = stream_of(frames, 64, seed);
    s.split_at = {5, 70, 150, 333};
    return s;
}

caster_session streaming(frame_stream s, session_end end = session_end::close_after_stream) {
    caster_session session;
    session.stream = std::move(s);
    session.end = end;
    return session;
}

caster_session answer_only(caster_answer answer) {
    caster_session session;
    session.answer = answer;
    return session;
}

class fault_cell : public ::testing::Test {
  protected:
    void SetUp() override {
        descriptors_before_ = open_descriptors();
        log_ = std::make_unique<log_capture>(0);
    }

    void TearDown() override {
        if (started_) timed_stop();
        caster_.reset();
        log_.reset();
        EXPECT_EQ(open_descriptors(), descriptors_before_) << "descriptors left open";
    }

    // by_reports: the script moves on only past connections that reported. After a close
    // the client's socket check may log in at once, and that login is dropped unused when
    // the pass's receive then refuses a client that has not reported yet.
    void serve(std::vector<caster_session> sessions, uint16_t port = 0, bool by_reports = false) {
        caster_config config = caster_serving(std::move(sessions));
        config.port = port;
        config.script_by_reports = by_reports;
        caster_ = std::make_unique<loopback_caster>(config);
        ASSERT_TRUE(caster_->listening());
    }

    void start(const std::string &host = "127.0.0.1", uint16_t port = 0) {
        start_client(settings_for(host, port != 0 ? port : caster_->port()));
        started_ = true;
    }

    // Stops the client while the fault of the current connection lasts.
    void stop_in_the_middle() {
        const auto took = timed_stop();
        started_ = false;
        EXPECT_LT(took, prompt_stop) << "the stop took " << took.count() << " ms";
        EXPECT_TRUE(log_->contains("332 [NTRIP] ntrip_client_controller out, state:5"));
    }

    // The login waits 10 seconds for an answer that never comes (a silent caster, or one
    // that never reads the request), gives up, pauses 1 second and logs in again; the stop
    // comes in the middle of the third connection's wait.
    void awaits_no_answer(caster_answer answer) {
        serve({answer_only(answer), streaming(clean_stream(2)), answer_only(answer)});
        start();
        ASSERT_TRUE(caster_->wait_connections(1, 3s));
        const auto first = steady::now();
        ASSERT_TRUE(caster_->wait_connections(2, 15s)) << "no new login after the first";
        EXPECT_GE(steady::now() - first, 9s) << "the login gave up before its 10-second wait";
        EXPECT_TRUE(wait_lines("zr_sk_recv_nb fail ret=1008", 1, 1s));
        EXPECT_TRUE(deliveries::wait_for(12, 5s));
        ASSERT_TRUE(caster_->wait_connections(3, 5s));
        std::this_thread::sleep_for(300ms);  // inside the login's wait for the answer
        stop_in_the_middle();
        check_deliveries();
    }

    // The logins of the run as the caster took them: none back to back, each about a second
    // after the one before. The caster's times are when it took each connection, which on
    // a loaded machine (two cores under an emulator) can be tens of milliseconds late for
    // one and not for the next, so the bound leaves that much room; logins with no spacing
    // come within a few milliseconds of each other.
    void expect_logins_a_second_apart() const {
        const auto logins = caster_->logins();
        for (size_t i = 1; i < logins.size(); ++i) {
            const auto gap = logins[i].connected_at - logins[i - 1].connected_at;
            EXPECT_GE(gap, 800ms)
                << "login " << i << " came "
                << std::chrono::duration_cast<std::chrono::milliseconds>(gap).count()
                << " ms after the one before";
        }
    }

    size_t reporting_connections() const {
        size_t n = 0;
        for (size_t c = 0; c < caster_->connections(); ++c)
            n += caster_->reports_text(c).empty() ? 0 : 1;
        return n;
    }

    size_t lines_with(const std::string &text) const {
        size_t n = 0;
        for (const auto &l : log_->lines()) n += l.find(text) != std::string::npos ? 1 : 0;
        return n;
    }

    bool wait_lines(const std::string &text, size_t count, std::chrono::milliseconds limit) {
        return eventually([&] { return lines_with(text) >= count; }, limit);
    }

    // The deliveries of every frame of every connection so far; all of them for the
    // connections before the last when `whole`.
    size_t check_deliveries(bool whole = true) {
        return expect_no_corrupted_delivery(*caster_, whole);
    }

    std::unique_ptr<loopback_caster> caster_;
    std::unique_ptr<log_capture> log_;
    bool started_ = false;
    int descriptors_before_ = 0;
};

TEST_F(fault_cell, connection_refused_retries_each_second_and_logs_in_once_the_caster_listens) {
    const uint16_t port = refused_loopback_port();
    start("127.0.0.1", port);
    ASSERT_TRUE(
        wait_lines("286 [NTRIP] zr_gnss_ntrip_ready fail, zr_gnss_ntrip_connect filed, "
                   "connect socket server fail sk_ret=61",
                   2, 5s))
        << "the client does not retry a refused connection about once a second";
    stop_in_the_middle();

    start("127.0.0.1", port);
    ASSERT_TRUE(wait_lines("connect socket server fail sk_ret=61", 3, 5s));
    serve({streaming(clean_stream(1), session_end::linger)}, port);
    // The next attempt follows the 1-second pause.
    EXPECT_TRUE(deliveries::wait_for(12, 5s)) << deliveries::size() << " of 12 frames delivered";
    check_deliveries();
}

TEST_F(fault_cell, host_not_found_retries_each_second) {
    // An empty label: the resolver refuses the name without asking any server.
    start("zr-no-such-host..invalid", 2101);
    EXPECT_TRUE(
        wait_lines("286 [NTRIP] zr_gnss_ntrip_ready fail, zr_gnss_ntrip_connect filed, "
                   "get host err.",
                   3, 6s));
    stop_in_the_middle();
    EXPECT_EQ(deliveries::size(), 0u);
}

TEST_F(fault_cell, silence_before_the_answer_fails_the_login_after_10_seconds_and_retries) {
    awaits_no_answer(caster_answer::silent);
}

TEST_F(fault_cell, caster_that_never_reads_fails_the_login_after_10_seconds_and_retries) {
    awaits_no_answer(caster_answer::never_read);
}

// A caster that accepts and hangs up at once (its close follows the acceptance, often in the
// same segment), and one that closes after each frame: the client logs in again each time,
// never sooner than a second after its last login.
TEST_F(fault_cell, caster_that_hangs_up_after_the_acceptance_is_logged_in_to_once_a_second) {
    caster_session brief;
    brief.end = session_end::close_after_answer;
    serve({brief});
    start();
    ASSERT_TRUE(caster_->wait_connections(4, 8s));
    std::this_thread::sleep_for(300ms);  // in the wait before the next login
    stop_in_the_middle();
    EXPECT_LE(caster_->connections(), 5u) << "a login storm";
    expect_logins_a_second_apart();
}

TEST_F(fault_cell, caster_that_closes_after_each_frame_is_logged_in_to_once_a_second) {
    serve({streaming(stream_of(1, 64, 21))});
    start();
    ASSERT_TRUE(deliveries::wait_for(3, 8s)) << deliveries::size() << " of 3 frames delivered";
    ASSERT_TRUE(caster_->wait_connections(4, 5s));
    std::this_thread::sleep_for(300ms);
    stop_in_the_middle();
    EXPECT_LE(caster_->connections(), 6u) << "a login storm";
    expect_logins_a_second_apart();
    check_deliveries();
}

TEST_F(fault_cell, silence_after_the_answer_is_given_up_after_3_seconds) {
    caster_session quiet;  // answers, reads the reports, sends nothing
    serve({quiet, streaming(clean_stream(3)), quiet});
    start();
    ASSERT_TRUE(caster_->wait_reports(1, 5s));
    const auto reported = steady::now();
    ASSERT_TRUE(caster_->wait_connections(2, 7s));
    // 3 seconds of receive time-out, then the 1-second pause.
    EXPECT_GE(steady::now() - reported, 2500ms);
    EXPECT_TRUE(log_->contains("317 [NTRIP] zr_gnss_ntrip_recv fail, ret:1008, len:0"));
    EXPECT_TRUE(deliveries::wait_for(12, 5s));
    ASSERT_TRUE(caster_->wait_connections(3, 5s));
    std::this_thread::sleep_for(500ms);  // inside the receive's wait
    stop_in_the_middle();
    check_deliveries();
}

TEST_F(fault_cell, silence_mid_stream_drops_the_cut_frame_and_logs_in_again) {
    frame_stream cut = clean_stream(4);
    cut.silent_at = 68 * 5 + 30;  // five frames and 30 bytes of the sixth
    serve({streaming(cut), streaming(clean_stream(5)), streaming(cut)}, 0, true);
    start();
    ASSERT_TRUE(deliveries::wait_for(5, 5s));
    ASSERT_TRUE(caster_->wait_connections(2, 7s)) << "no new login after the silence";
    EXPECT_TRUE(deliveries::wait_for(17, 5s)) << deliveries::size() << " of 17 delivered";
    // The third session delivers its five frames, then falls silent.
    ASSERT_TRUE(deliveries::wait_for(22, 5s)) << deliveries::size() << " of 22 delivered";
    std::this_thread::sleep_for(300ms);
    stop_in_the_middle();
    EXPECT_EQ(check_deliveries(), 22u);  // 5 + 12 + 5: no cut frame completed
}

// A connection closes after each offset 0 .. 20 of a 20-byte frame (header and 16 bytes),
// which follows one whole frame; the next connection must deliver its frames intact. The
// offsets are split over three cells so that their reconnections overlap.

class close_at_every_offset : public fault_cell {
  protected:
    void run_offsets(size_t from, size_t to) {
        constexpr size_t frame = 4 + 16;
        std::vector<caster_session> sessions;
        for (size_t k = from; k <= to; ++k) {
            frame_stream s = stream_of(2, 16, static_cast<uint32_t>(100 + k));
            s.close_at = frame + k;
            sessions.push_back(streaming(s));
        }
        sessions.push_back(streaming(stream_of(3, 16, 7)));
        frame_stream again = stream_of(2, 16, 8);
        again.close_at = frame + 9;
        sessions.push_back(streaming(again));
        serve(sessions, 0, true);
        start();
        const size_t cuts = to - from + 1;
        // Each close costs a login, or two and the 1-second pause.
        ASSERT_TRUE(eventually([&] { return reporting_connections() >= cuts + 2; },
                               std::chrono::seconds(3 + 2 * cuts)))
            << reporting_connections() << " connections reported";
        ASSERT_TRUE(caster_->wait_sessions_ended(caster_->connections(), 3s));
        std::this_thread::sleep_for(300ms);  // in the pause after the last close
        stop_in_the_middle();
        // Every frame written whole before a close is delivered (the first of each cut
        // connection, both when the close came after the second); the cut one never is.
        const size_t whole_second = to == frame ? 1 : 0;
        EXPECT_GE(check_deliveries(), cuts + whole_second + 3 + 1);
    }
};

TEST_F(close_at_every_offset, in_the_header_and_first_bytes) { run_offsets(0, 6); }
TEST_F(close_at_every_offset, in_the_payload) { run_offsets(7, 13); }
TEST_F(close_at_every_offset, at_the_end_of_the_payload) { run_offsets(14, 20); }

TEST_F(fault_cell, reset_while_streaming_loses_at_most_the_bytes_in_flight) {
    frame_stream reset = clean_stream(9, 40);
    reset.reset_at = 68 * 20 + 17;
    serve({streaming(reset), streaming(clean_stream(10)), streaming(reset)});
    start();
    ASSERT_TRUE(caster_->wait_connections(2, 5s)) << "no new login after the reset";
    ASSERT_TRUE(caster_->wait_sessions_ended(2, 5s));
    ASSERT_TRUE(caster_->wait_connections(3, 5s));
    ASSERT_TRUE(caster_->wait_sessions_ended(3, 5s));
    std::this_thread::sleep_for(300ms);
    stop_in_the_middle();
    // The reset is met by a receive (line 317) or, between two receives, by the socket
    // check (line 716); either way the client logs in again.
    EXPECT_TRUE(eventually(
        [&] {
            return lines_with("317 [NTRIP] zr_gnss_ntrip_recv fail") +
                       lines_with("716 [NTRIP] socket is disconnected") >=
                   1;
        },
        1s));
    // The clean session's frames all arrive; the reset ones up to the bytes the reset lost.
    const size_t matched = check_deliveries(false);
    EXPECT_GE(matched, 12u);
}

TEST_F(fault_cell, garbage_between_and_inside_frames_delivers_what_the_headers_announce) {
    // Garbage with frame markers in it: "N", "NK", "NK" with a length, a lone "K".
    const std::vector<uint8_t> garbage{'N', 'x', 'N', 'K', 0x00, 0x00, 'K', 0x4E, 0x41, 'z'};
    frame_stream between = clean_stream(11);
    between.garbage = garbage;
    frame_stream inside = clean_stream(12);
    inside.garbage_inside = {0xAA, 0x55, 'N'};
    inside.garbage_inside_at = 20;
    frame_stream both = inside;
    both.garbage = garbage;
    serve({streaming(between), streaming(inside), streaming(both, session_end::linger)});
    start();
    ASSERT_TRUE(caster_->wait_connections(3, 8s));
    ASSERT_TRUE(caster_->wait_stream_written(2, 5s));
    std::this_thread::sleep_for(300ms);
    // Frames with garbage between them come through whole: 12 of them.
    const auto got = deliveries::all();
    ASSERT_GE(got.size(), 12u);
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_LE(got[i].size(), 64u) << "delivery " << i << " is longer than its frame";
    stop_in_the_middle();
    check_deliveries();
}

TEST_F(fault_cell, one_byte_drip_delivers_every_frame_whole) {
    frame_stream drip = stream_of(6, 32, 13);
    drip.drip = true;
    serve({streaming(drip), streaming(clean_stream(14)), streaming(drip, session_end::linger)});
    start();
    ASSERT_TRUE(caster_->wait_connections(3, 15s));
    EXPECT_TRUE(deliveries::wait_for(6 + 12 + 2, 10s));
    stop_in_the_middle();  // in the middle of the third drip
    EXPECT_GE(check_deliveries(), 20u);
}

TEST_F(fault_cell, answer_over_512_bytes_is_accepted_or_refused_by_its_first_512) {
    // The acceptance first, then 600 bytes of header lines (no frame marker among them):
    // what the login does not take arrives as stream bytes before the frames.
    caster_session long_icy = streaming(clean_stream(15));
    long_icy.answer = caster_answer::custom;
    long_icy.custom_answer = "ICY 200 OK\r\nX-Filler: " + std::string(600, 'f') + "\r\n\r\n";
    serve({long_icy, answer_only(caster_answer::oversized), answer_only(caster_answer::oversized)});
    start();
    ASSERT_TRUE(deliveries::wait_for(12, 5s));
    ASSERT_TRUE(caster_->wait_connections(2, 5s));
    ASSERT_TRUE(caster_->wait_connections(3, 5s)) << "no retry about a second after the refusal";
    EXPECT_GE(lines_with("zr_gnss_ntrip_authenticate filed, recv HTTP/1.1 200 OK"), 1u);
    std::this_thread::sleep_for(300ms);  // in the pause after the second refusal
    stop_in_the_middle();
    check_deliveries();
}

}  // namespace
}  // namespace zr_test
