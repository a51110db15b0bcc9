// zrntrip-caster as a process: the encrypted stream it writes instead of serving, its
// sessions under load (reaped as they end, a failed thread answered 503, idle clients losing
// their slot), the requests it reads, its log's mode, and no core dump of either tool.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "build_key.h"
#include "process.h"
#include "rtcm3_reference.h"
#include "tools_fixture.h"
#include "zr_cipher.h"

namespace {

using namespace std::chrono_literals;
using namespace zr_tools_test;
using zr_test::process;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

bool emulated() { return !std::string(ZR_TEST_EMULATOR).empty(); }

// --output: the frames a client would be served, to a file or standard output, in order;
// decrypted they are the served file byte for byte.
TEST(tools_caster, output_writes_the_encrypted_frames_it_would_serve) {
    const std::string file =
        std::string(ZR_SHARED_DATA_DIR) + "/rtcm3/msm7_gps_glo_gal_bds_eph_32s.rtcm3";
    const zr_test::bytes served = zr_test::read_file(file);
    if (served.empty()) GTEST_SKIP() << "no capture " << file;
    const std::string dir = zr_test::scratch_dir("caster_output");
    for (const std::string target : {std::string("-"), dir + "/stream.nk"}) {
        const std::string written = target == "-" ? dir + "/caster.out" : target;
        process caster({caster_path, "--file", file, "--rate", "400000", "--output", target,
                        "--duration", "30"},
                       dir + "/caster.out", dir + "/caster.err");
        EXPECT_EQ(caster.wait(40s), 0) << caster.err();
        zr_test::bytes plain;
        size_t frames = 0;
        ASSERT_TRUE(decrypt_frames(zr_test::read_file(written), plain, frames)) << target;
        EXPECT_TRUE(plain == served)
            << target << ": " << plain.size() << " bytes decrypted, " << served.size() << " served";
        EXPECT_NE(caster.err().find("wrote " + std::to_string(frames) + " frames"),
                  std::string::npos)
            << caster.err();
    }
    // A failed write is told with its cause, and ends the caster.
    process full({caster_path, "--generate", "--output", "/dev/full", "--duration", "10"},
                 dir + "/full.out", dir + "/full.err");
    EXPECT_EQ(full.wait(20s), 1);
    EXPECT_NE(full.err().find("cannot write /dev/full: No space left on device"), std::string::npos)
        << full.err();
}

// The number of mappings and the resident kilobytes of a process.
void memory_of(pid_t pid, size_t &mappings, long &resident_kb) {
    mappings =
        zr_test::lines_of(zr_test::read_text("/proc/" + std::to_string(pid) + "/maps")).size();
    resident_kb =
        std::atol(zr_test::rest_after(
                      zr_test::read_text("/proc/" + std::to_string(pid) + "/status"), "VmRSS:")
                      .c_str());
}

// Thousands of short sessions: each finished session's thread is joined as it ends, so the
// caster's mappings and memory stay level and it serves on.
TEST(tools_caster, short_sessions_are_reaped_and_the_caster_serves_on) {
    if (emulated()) GTEST_SKIP() << "the emulator's own mappings hide the caster's";
    const std::string dir = zr_test::scratch_dir("caster_reaping");
    // Every session comes from 127.0.0.1: the limit per address is the caster's whole.
    // Each session's end is awaited by its line: every one is logged.
    caster_run caster(dir, {"--max-per-address", "64", "--churn-lines", "0"}, false);
    ASSERT_FALSE(caster.port.empty()) << caster.text();
    const std::string ended = "closed before its request was complete";
    // On a loaded machine the sessions' threads may lag behind the peers, so that a peer
    // meets 64 live sessions and is turned away: that session has ended too.
    const std::string turned_away = ": refused, ";
    auto sessions_ended = [&] {
        const std::string text = caster.text();
        return zr_test::count_of(text, ended) + zr_test::count_of(text, turned_away);
    };
    auto wait_for_sessions = [&](size_t count) {
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (sessions_ended() < count) {
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    };
    // In batches of 100, each well within the caster's queue of connections to accept.
    auto sessions = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            {
                peer p(caster.port);
                ASSERT_TRUE(p.connected()) << "session " << i;
            }
            if ((i + 1) % 100 == 0 || i + 1 == to)
                ASSERT_TRUE(wait_for_sessions(i + 1)) << "sessions ended: " << sessions_ended();
        }
    };
    sessions(0, 300);
    std::this_thread::sleep_for(300ms);  // the last session's thread ends after its line
    size_t mappings_before = 0, mappings_after = 0;
    long resident_before = 0, resident_after = 0;
    memory_of(caster.proc->pid(), mappings_before, resident_before);
    sessions(300, 3300);
    // A thread kept until the end holds two mappings (its stack and the guard below it), so
    // 3000 kept threads would add 6000. The C library keeps the stacks of some joined threads
    // for reuse, more of them where a loaded machine had more sessions alive at once, and the
    // last sessions' threads end a moment after their lines (many moments under a sanitizer):
    // a few hundred mappings may stay, and what stays beyond a few seconds is what was kept.
    constexpr size_t kept_stacks_allowance = 200;
    const auto settle = std::chrono::steady_clock::now() + 10s;
    do {
        std::this_thread::sleep_for(300ms);
        memory_of(caster.proc->pid(), mappings_after, resident_after);
    } while (mappings_after > mappings_before + kept_stacks_allowance &&
             std::chrono::steady_clock::now() < settle);
    EXPECT_LE(mappings_after, mappings_before + kept_stacks_allowance)
        << mappings_before << " mappings before 3000 sessions";
    // A sanitizer keeps memory of its own for every thread that ever ran.
    if (!sanitized)
        EXPECT_LE(resident_after, resident_before + 8192)
            << resident_before << " kB resident before 3000 sessions";
    peer last(caster.port);
    ASSERT_TRUE(last.send_text(login));
    EXPECT_EQ(last.read(12, 10s), "ICY 200 OK\r\n") << caster.text().substr(0, 2000);
}

// A client that logs in and never reports loses its slot after the idle time-out: 64 of
// them fill the caster (a 65th gets 503), and once they are closed a new client is served.
// The log, which holds users and positions, is its owner's only.
TEST(tools_caster, idle_clients_lose_their_slots_after_the_time_out) {
    const std::string dir = zr_test::scratch_dir("caster_idle");
    caster_run caster(dir, {"--idle-timeout", "3", "--max-per-address", "64"}, false);
    ASSERT_FALSE(caster.port.empty()) << caster.text();
    struct stat st {};
    ASSERT_EQ(stat(caster.log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::vector<std::unique_ptr<peer>> idle;
    for (int i = 0; i < 64; ++i) {
        idle.push_back(std::make_unique<peer>(caster.port));
        ASSERT_TRUE(idle.back()->send_text(login)) << "client " << i;
        ASSERT_EQ(idle.back()->read(12, 10s), "ICY 200 OK\r\n") << "client " << i;
    }
    {
        peer full(caster.port);
        EXPECT_EQ(full.read(100, 10s), "HTTP/1.1 503 Service Unavailable\r\n\r\n");
    }
    ASSERT_TRUE(zr_test::wait_for_text(
        caster.log, "sent no whole line for 3.0 s, closed (--idle-timeout)", 20s, 64))
        << caster.text();
    for (auto &p : idle) {
        p->read(1, 5s);
        EXPECT_TRUE(p->closed());
    }
    peer served(caster.port);
    ASSERT_TRUE(served.send_text(login));
    EXPECT_EQ(served.read(12, 10s), "ICY 200 OK\r\n");
}

// Clients of any make: the caster serves a request however its writes cut it and whatever
// its line ends, and closes one whose blank line does not come within 8192 bytes.
TEST(tools_caster, requests_are_read_as_they_come_and_overlong_ones_closed) {
    const std::string dir = zr_test::scratch_dir("caster_requests");
    caster_run caster(dir, {}, false);
    ASSERT_FALSE(caster.port.empty()) << caster.text();
    const std::string accepted = "ICY 200 OK\r\n";
    const struct {
        const char *name;
        std::string request;
        size_t write_size;   // bytes a write; 0: the request in one
        std::string answer;  // empty: closed without an answer
    } rows[] = {
        {"a byte a write", login, 1, accepted},
        {"bare LF line ends", "GET /TEST HTTP/1.1\nUser-Agent: test\nAccept */*\r\n\r\n", 0,
         accepted},
        {"a header twice", "GET /TEST HTTP/1.1\r\nUser-Agent: a\r\nuser-agent: b\r\n\r\n", 0,
         accepted},
        {"the position report in the request's write", login + "$GPGGA,1*00\r\n", 0, accepted},
        {"another mount point", "GET /OTHER HTTP/1.1\r\n\r\n", 0, "HTTP/1.1 404 Not Found\r\n\r\n"},
        {"a blank line at byte 8226",
         "GET /TEST HTTP/1.1\r\nX: " + std::string(8200, 'x') + "\r\n\r\n", 1000, ""},
    };
    for (const auto &row : rows) {
        peer p(caster.port);
        ASSERT_TRUE(p.connected()) << row.name;
        const size_t step = row.write_size == 0 ? row.request.size() : row.write_size;
        for (size_t at = 0; at < row.request.size(); at += step) {
            // A refused overlong request may meet a closed connection before its end.
            if (!p.send_text(row.request.substr(at, step))) break;
            if (row.write_size > 0) std::this_thread::sleep_for(1ms);
        }
        // Frames may follow at once where the position report came with the request.
        const std::string got = p.read(row.answer.empty() ? 1 : row.answer.size(), 10s);
        EXPECT_EQ(got.substr(0, row.answer.empty() ? got.size() : row.answer.size()), row.answer)
            << row.name << "\n"
            << caster.text();
        if (row.answer.empty()) EXPECT_TRUE(p.closed()) << row.name;
    }
    EXPECT_TRUE(zr_test::wait_for_text(caster.log, "request too long, closed", 10s))
        << caster.text();
}

// When no thread can be made for a session (here: every thread's stack is larger than the
// address space allowed), the client gets 503 and the caster stays up for the next one.
TEST(tools_caster, a_failed_thread_answers_503_and_the_caster_stays_up) {
    if (sanitized || emulated())
        GTEST_SKIP() << "a sanitizer's or emulator's address space needs no limit";
    const std::string dir = zr_test::scratch_dir("caster_no_thread");
    const std::string log = dir + "/caster.log";
    process caster({"/bin/sh", "-c",
                    "ulimit -s 1048576 && ulimit -v 262144 && exec '" + caster_path +
                        "' --port 0 --log '" + log + "' --duration 30"},
                   dir + "/caster.out", dir + "/caster.err");
    ASSERT_TRUE(zr_test::wait_for_text(log, "listening on 127.0.0.1:", 10s))
        << zr_test::read_text(log);
    const std::string port =
        zr_test::number_after(zr_test::read_text(log), "listening on 127.0.0.1:");
    for (int i = 0; i < 3; ++i) {
        peer p(port);
        ASSERT_TRUE(p.connected()) << "client " << i << "\n" << zr_test::read_text(log);
        EXPECT_EQ(p.read(100, 10s), "HTTP/1.1 503 Service Unavailable\r\n\r\n")
            << zr_test::read_text(log);
    }
    EXPECT_TRUE(zr_test::wait_for_text(log, "refused, cannot start its thread", 10s, 3))
        << zr_test::read_text(log);
    caster.signal(SIGTERM);
    EXPECT_EQ(caster.wait(10s), 0) << caster.err();
}

// Both tools hold the password in memory: a signal that would dump core leaves none. A
// program that may dump (sleep) shows that this system writes core files at all.
TEST(tools_secrets, neither_tool_leaves_a_core_dump) {
    if (emulated()) GTEST_SKIP() << "the emulator decides about core dumps";
    const std::string dir = zr_test::scratch_dir("core_dumps");
    zr_test::write_text(dir + "/pw", password + "\n");
    const struct {
        const char *name;
        std::string command;
    } rows[] = {
        {"control", "exec sleep 30"},
        {"caster",
         "exec '" + caster_path + "' --port 0 --user tester --password-file pw --duration 30"},
        {"client", "exec '" + client_path +
                       "' ntrip://tester@127.0.0.1:1/TEST --password-file pw --position " +
                       position + " -o /dev/null --duration 30"},
    };
    bool cores_written = false;
    for (const auto &r : rows) {
        const std::string sub = dir + "/" + r.name;
        ASSERT_EQ(
            std::system(("mkdir -p '" + sub + "' && cp '" + dir + "/pw' '" + sub + "/'").c_str()),
            0);
        process p({"/bin/sh", "-c", "cd '" + sub + "' && ulimit -c unlimited && " + r.command},
                  sub + "/out", sub + "/err");
        std::this_thread::sleep_for(1s);  // started, password read
        p.signal(SIGQUIT);
        p.wait(10s);
        const bool dumped = WIFSIGNALED(p.status()) && WCOREDUMP(p.status());
        if (std::string(r.name) == "control") {
            cores_written = dumped;
            if (!cores_written)
                GTEST_SKIP() << "this system writes no core dumps (see core_pattern)";
            continue;
        }
        EXPECT_TRUE(WIFSIGNALED(p.status())) << r.name << ": " << p.err();
        EXPECT_FALSE(dumped) << r.name << " dumped core";
    }
}

}  // namespace
