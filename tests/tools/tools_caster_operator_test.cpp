// zrntrip-caster as an operator runs it and as hostile clients meet it: each epoch of a file
// sent whole, nothing cut at the end, SIGHUP reopening the log, why each login was refused,
// the slots clients may hold, requests with bare line feeds, a byte now and then, a flood of
// lines, the descriptor limit, and a caster's answer with C1 controls at the client.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "process.h"
#include "rtcm3_reference.h"
#include "tools_fixture.h"

namespace {

using namespace std::chrono_literals;
using namespace zr_tools_test;
using zr_test::process;

bool emulated() { return !std::string(ZR_TEST_EMULATOR).empty(); }

const std::string capture =
    std::string(ZR_SHARED_DATA_DIR) + "/rtcm3/msm7_gps_glo_gal_bds_eph_32s.rtcm3";
const std::string gga = "$GPGGA,115739.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*6C\r\n";

// What a logged-in peer received: the raw stream and when each read ended.
struct timed_stream {
    zr_test::bytes raw;
    std::vector<std::pair<size_t, std::chrono::steady_clock::time_point>> reads;  // size after
    // When the raw stream first held offset bytes.
    std::chrono::steady_clock::time_point at(size_t offset) const {
        for (const auto &[size, when] : reads)
            if (size >= offset) return when;
        return reads.back().second;
    }
};

// Reads until the limit passes or the caster closes.
timed_stream read_timed(peer &p, std::chrono::milliseconds limit) {
    timed_stream s;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until && !p.closed()) {
        const std::string got = p.read(65536, 20ms);
        if (got.empty()) continue;
        s.raw.insert(s.raw.end(), got.begin(), got.end());
        s.reads.emplace_back(s.raw.size(), std::chrono::steady_clock::now());
    }
    return s;
}

// The stream after the caster's acceptance line, which it must begin with.
void strip_acceptance(timed_stream &s) {
    const std::string accepted = "ICY 200 OK\r\n";
    ASSERT_GE(s.raw.size(), accepted.size());
    ASSERT_EQ(std::string(s.raw.begin(), s.raw.begin() + 12), accepted);
    s.raw.erase(s.raw.begin(), s.raw.begin() + 12);
    for (auto &read : s.reads) read.first = read.first >= 12 ? read.first - 12 : 0;
}

// One RTCM 3 frame of the decrypted stream, with when its last byte arrived.
struct timed_frame {
    uint16_t type;
    bool ends_epoch;  // an MSM whose multiple-message bit says no more follow
    double at_s;      // seconds after the first frame
};

// The decrypted frames of whole "NK" frames, each RTCM 3 frame timed by the "NK" frame that
// completed it; fails the test on a damaged frame.
std::vector<timed_frame> frames_of(const timed_stream &s, size_t &nk_frames) {
    const std::array<uint8_t, 16> key = zr_test::build_key();
    zr_test::bytes plain;
    std::vector<std::chrono::steady_clock::time_point> plain_at;  // per plain byte
    nk_frames = 0;
    for (size_t at = 0; at + 4 <= s.raw.size();) {
        EXPECT_TRUE(s.raw[at] == 'N' && s.raw[at + 1] == 'K') << "no frame header at " << at;
        if (s.raw[at] != 'N' || s.raw[at + 1] != 'K') break;
        const size_t size = static_cast<size_t>(s.raw[at + 2]) << 8 | s.raw[at + 3];
        if (at + 4 + size > s.raw.size()) break;
        zr_test::bytes payload(s.raw.begin() + static_cast<long>(at + 4),
                               s.raw.begin() + static_cast<long>(at + 4 + size));
        AES_cipher_ctx ctx;
        AES_init_ctx_iv(&ctx, key.data(), key.data());
        AES_CBC_decrypt_buffer(&ctx, payload.data(), static_cast<uint32_t>(payload.size()));
        plain.insert(plain.end(), payload.begin(), payload.end());
        plain_at.insert(plain_at.end(), payload.size(), s.at(at + 4 + size));
        at += 4 + size;
        ++nk_frames;
    }
    std::vector<timed_frame> out;
    const std::vector<zr_test::plain_frame> frames = zr_test::split_frames(plain);
    // split_frames skips zero fill; walk the same way for the offsets.
    size_t at = 0;
    for (const zr_test::plain_frame &f : frames) {
        while (at < plain.size() && plain[at] == 0) ++at;
        const size_t end = at + f.payload.size() + 6;
        const bool msm = f.type >= 1071 && f.type <= 1137 && f.type % 10 >= 1 && f.type % 10 <= 7;
        const bool last = msm && f.payload.size() > 7 && zr_test::bits(f.payload, 54, 1) == 0;
        out.push_back(
            {f.type, last,
             std::chrono::duration<double>(plain_at[end - 1] - plain_at.front()).count()});
        at = end;
    }
    return out;
}

// A file's epoch at its own pace: its frames come together, the last one not a second late
// with the next epoch (a frame's tail waiting for a 16-byte block).
TEST(tools_caster_stream, each_epoch_of_a_file_arrives_whole) {
    if (zr_test::read_file(capture).empty()) GTEST_SKIP() << "no capture " << capture;
    const std::string dir = zr_test::scratch_dir("caster_epochs");
    caster_run caster(dir, {"--file", capture}, false);
    ASSERT_FALSE(caster.port.empty()) << caster.text();
    peer p(caster.port);
    ASSERT_TRUE(p.send_text(login + gga));
    timed_stream s = read_timed(p, 4500ms);
    strip_acceptance(s);
    size_t nk = 0;
    const std::vector<timed_frame> frames = frames_of(s, nk);
    // Epochs: the frames up to and including one that ends its epoch.
    std::vector<std::vector<timed_frame>> epochs(1);
    for (const timed_frame &f : frames) {
        epochs.back().push_back(f);
        if (f.ends_epoch) epochs.emplace_back();
    }
    epochs.pop_back();  // the last one may still be coming
    ASSERT_GE(epochs.size(), 3u) << frames.size() << " frames\n" << caster.text();
    for (size_t i = 0; i < epochs.size(); ++i) {
        const double spread = epochs[i].back().at_s - epochs[i].front().at_s;
        EXPECT_LT(spread, 0.3) << "epoch " << i << ": its last frame (type "
                               << epochs[i].back().type << ") came " << spread
                               << " s after its first";
    }
}

// The caster's end (SIGTERM) in the middle of a file at --rate: the client's stream ends in
// whole frames, no frame cut.
TEST(tools_caster_stream, the_casters_end_leaves_no_frame_cut) {
    if (zr_test::read_file(capture).empty()) GTEST_SKIP() << "no capture " << capture;
    const std::string dir = zr_test::scratch_dir("caster_end_whole");
    caster_run caster(dir, {"--file", capture, "--rate", "3000"}, false);
    ASSERT_FALSE(caster.port.empty()) << caster.text();
    peer p(caster.port);
    ASSERT_TRUE(p.send_text(login + gga));
    timed_stream s = read_timed(p, 1500ms);
    strip_acceptance(s);
    caster.stop();
    const timed_stream rest = read_timed(p, 5000ms);
    EXPECT_TRUE(p.closed());
    s.raw.insert(s.raw.end(), rest.raw.begin(), rest.raw.end());
    s.reads.emplace_back(s.raw.size(), std::chrono::steady_clock::now());
    zr_test::bytes plain;
    size_t nk = 0;
    ASSERT_TRUE(decrypt_frames(s.raw, plain, nk)) << "the stream ends inside an NK frame";
    const std::vector<zr_test::plain_frame> frames = zr_test::split_frames(plain);
    EXPECT_GE(frames.size(), 5u);
    // Every byte of the file that went out is in a whole frame: the frames are the file's
    // first ones, in order.
    const std::vector<zr_test::plain_frame> file =
        zr_test::split_frames(zr_test::read_file(capture));
    ASSERT_LE(frames.size(), file.size());
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(frames[i].payload, file[i].payload) << "frame " << i;
}

// SIGHUP, as logrotate sends it after moving the log away: the caster writes a new log under
// the name and serves on; SIGTERM then ends it with 0.
TEST(tools_caster_operator, sighup_reopens_the_log_and_the_caster_serves_on) {
    const std::string dir = zr_test::scratch_dir("caster_sighup");
    caster_run caster(dir, {"--generate"}, false);
    ASSERT_FALSE(caster.port.empty()) << caster.text();
    ASSERT_EQ(std::rename(caster.log.c_str(), (caster.log + ".1").c_str()), 0);
    caster.proc->signal(SIGHUP);
    ASSERT_TRUE(zr_test::wait_for_text(caster.log, "log reopened (SIGHUP)", 10s))
        << zr_test::read_text(caster.log + ".1") << caster.proc->err();
    struct stat st {};
    ASSERT_EQ(stat(caster.log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the new log holds users and positions";
    {
        peer p(caster.port);
        ASSERT_TRUE(p.send_text(login));
        EXPECT_EQ(p.read(12, 10s), "ICY 200 OK\r\n");
    }
    EXPECT_TRUE(zr_test::wait_for_text(caster.log, "client 1: accepted", 10s)) << caster.text();
    caster.proc->signal(SIGTERM);
    EXPECT_EQ(caster.proc->wait(10s), 0);
    EXPECT_NE(caster.text().find(" stopped"), std::string::npos) << caster.text();
    EXPECT_EQ(zr_test::read_text(caster.log + ".1").find("client 1:"), std::string::npos);
}

// --output into a reader slower than the stream (its pipe full, the caster's write waiting):
// SIGHUP reopens the log and the stream goes on, SIGTERM ends it with 0, and what the reader
// gets is whole frames however the signals cut the writes.
TEST(tools_caster_operator, signals_during_a_write_of_output_cut_nothing) {
    const std::string dir = zr_test::scratch_dir("caster_output_signals");
    // CRC-valid frames of 100 bytes of payload each, for a stream fast enough to fill a pipe.
    zr_test::bytes file;
    for (int i = 0; i < 200; ++i) {
        zr_test::bytes frame = {0xD3, 0, 100, 0x3E, 0xD0};
        for (int k = 2; k < 100; ++k) frame.push_back(static_cast<uint8_t>(i + k));
        const uint32_t crc = zr_test::crc24q_bitwise(frame.data(), frame.size());
        frame.insert(frame.end(), {static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 8),
                                   static_cast<uint8_t>(crc)});
        file.insert(file.end(), frame.begin(), frame.end());
    }
    zr_test::write_text(dir + "/fast.rtcm3", std::string(file.begin(), file.end()));
    const std::string fifo = dir + "/out", log = dir + "/caster.log";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    fcntl(reader, F_SETPIPE_SZ, 4096);
    process caster({caster_path, "--file", dir + "/fast.rtcm3", "--rate", "40000", "--loop",
                    "--output", fifo, "--log", log, "--duration", "60"},
                   dir + "/caster.out", dir + "/caster.err");
    ASSERT_TRUE(zr_test::wait_for_text(log, "writing the encrypted stream", 10s)) << caster.err();
    zr_test::bytes got;
    // Reads at most limit bytes a call, for the time given, pausing between calls.
    auto read_for = [&](std::chrono::milliseconds time, size_t limit,
                        std::chrono::milliseconds pause) {
        const auto until = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < until) {
            uint8_t chunk[4096];
            const ssize_t n = ::read(reader, chunk, std::min(limit, sizeof chunk));
            if (n > 0) got.insert(got.end(), chunk, chunk + n);
            if (n == 0) break;  // the caster closed
            std::this_thread::sleep_for(pause);
        }
    };
    std::this_thread::sleep_for(1500ms);  // the pipe is full: the caster's write waits
    ASSERT_EQ(std::rename(log.c_str(), (log + ".1").c_str()), 0);
    caster.signal(SIGHUP);
    std::this_thread::sleep_for(500ms);
    read_for(2s, 512, 20ms);  // slower than the stream: the writes keep waiting
    EXPECT_TRUE(zr_test::wait_for_text(log, "log reopened (SIGHUP)", 10s))
        << zr_test::read_text(log + ".1") << caster.err();
    caster.signal(SIGTERM);
    std::this_thread::sleep_for(500ms);
    read_for(15s, 4096, 1ms);
    close(reader);
    EXPECT_EQ(caster.wait(10s), 0) << zr_test::read_text(log + ".1") << zr_test::read_text(log);
    const std::string text = zr_test::read_text(log + ".1") + zr_test::read_text(log);
    EXPECT_EQ(text.find("cannot write"), std::string::npos) << text;
    zr_test::bytes plain;
    size_t frames = 0;
    EXPECT_TRUE(decrypt_frames(got, plain, frames)) << got.size() << " bytes";
    EXPECT_GT(got.size(), 8192u);
    EXPECT_NE(text.find("wrote " + std::to_string(frames) + " frames, " +
                        std::to_string(got.size()) + " bytes"),
              std::string::npos)
        << text;
}

// A refused login is logged with its reason: which of the credential's parts was wrong.
TEST(tools_caster_operator, a_refused_login_is_logged_with_its_reason) {
    const std::string dir = zr_test::scratch_dir("caster_refusals");
    caster_run caster(dir, {"--generate"});
    ASSERT_FALSE(caster.port.empty()) << caster.text();
    zr_test::write_text(dir + "/other-key", "AAAABBBBCCCCDDDD\n");
    const std::string port = caster.port;
    const struct {
        const char *name;
        std::vector<std::string> args;
        std::string password;
        const char *logged;
    } rows[] = {
        {"unknown user",
         {"ntrip://bob@127.0.0.1:" + port + "/TEST"},
         password,
         "refused: HTTP/1.1 401 Unauthorized (unknown user \"bob\")"},
        {"wrong password",
         {"ntrip://tester@127.0.0.1:" + port + "/TEST"},
         "not-" + password,
         "refused: HTTP/1.1 401 Unauthorized (wrong password)"},
        {"another key",
         {"ntrip://tester@127.0.0.1:" + port + "/TEST", "--key-file", dir + "/other-key"},
         password,
         "refused: HTTP/1.1 401 Unauthorized (the password does not decrypt under the caster's "
         "cipher key"},
        {"another mount point",
         {"ntrip://tester@127.0.0.1:" + port + "/ELSE"},
         password,
         "refused: HTTP/1.1 404 Not Found (mount point \"ELSE\" is not served)"},
    };
    for (const auto &r : rows) {
        std::vector<std::string> argv = {client_path};
        argv.insert(argv.end(), r.args.begin(), r.args.end());
        argv.insert(argv.end(), {"--position", position, "--duration", "1.5", "-o", "/dev/null"});
        process client(argv, dir + "/client.out", dir + "/client.err",
                       {{"ZRNTRIP_PASSWORD", r.password}});
        EXPECT_EQ(client.wait(20s), 4) << r.name << ": " << client.err();
        EXPECT_TRUE(zr_test::wait_for_text(caster.log, r.logged, 5s))
            << r.name << ": wanted \"" << r.logged << "\"\n"
            << caster.text();
    }
    peer bare(caster.port);
    ASSERT_TRUE(bare.send_text(login));
    EXPECT_EQ(bare.read(100, 10s), "HTTP/1.1 401 Unauthorized\r\n\r\n");
    EXPECT_TRUE(zr_test::wait_for_text(caster.log,
                                       "refused: HTTP/1.1 401 Unauthorized (no credential)", 5s))
        << caster.text();
}

// The slots: --max-clients in all, --max-per-address from one address; a client beyond
// either gets 503 and the log says which limit.
TEST(tools_caster_operator, clients_beyond_either_limit_get_503) {
    const std::string dir = zr_test::scratch_dir("caster_limits");
    const struct {
        const char *option;
        const char *logged;
    } rows[] = {
        {"--max-clients", ": refused, 3 clients already (--max-clients)"},
        {"--max-per-address", ": refused, 3 clients from 127.0.0.1 already (--max-per-address)"},
    };
    for (const auto &r : rows) {
        const std::string sub = dir + "/" + std::string(r.option).substr(2);
        ASSERT_EQ(std::system(("mkdir -p '" + sub + "'").c_str()), 0);
        caster_run caster(sub, {r.option, "3"}, false);
        ASSERT_FALSE(caster.port.empty()) << caster.text();
        std::vector<std::unique_ptr<peer>> held;
        for (int i = 0; i < 3; ++i) {
            held.push_back(std::make_unique<peer>(caster.port));
            ASSERT_TRUE(held.back()->send_text(login));
            ASSERT_EQ(held.back()->read(12, 10s), "ICY 200 OK\r\n") << r.option << " " << i;
        }
        peer fourth(caster.port);
        EXPECT_EQ(fourth.read(100, 10s), "HTTP/1.1 503 Service Unavailable\r\n\r\n") << r.option;
        EXPECT_TRUE(zr_test::wait_for_text(caster.log, r.logged, 5s)) << caster.text();
    }
}

// The caster's process ticks (user and system) from /proc.
long cpu_ticks(pid_t pid) {
    const std::string stat = zr_test::read_text("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::vector<std::string> fields;
    std::string field;
    for (size_t i = close + 2; i <= stat.size(); ++i) {
        if (i == stat.size() || stat[i] == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += stat[i];
        }
    }
    // After the name: state is field 3 of the whole line, utime 14 and stime 15.
    return fields.size() > 12 ? std::stol(fields[11]) + std::stol(fields[12]) : -1;
}

// Clients that mean harm: each row a way to hold the caster, its log or its core, and what
// the caster does instead.
TEST(tools_caster_hostile, a_bare_line_feed_request_is_answered) {
    const std::string dir = zr_test::scratch_dir("hostile_lf");
    caster_run caster(dir, {}, false);
    ASSERT_FALSE(caster.port.empty()) << caster.text();
    for (const std::string request : {"GET /TEST HTTP/1.0\n\n", "GET /TEST HTTP/1.1\nA: b\n\r\n"}) {
        peer p(caster.port);
        ASSERT_TRUE(p.send_text(request));
        const auto asked = std::chrono::steady_clock::now();
        EXPECT_EQ(p.read(12, 10s), "ICY 200 OK\r\n") << request;
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s) << "answered only at the time-out";
    }
}

// A byte every half second, never a line: the idle time-out holds all the same.
TEST(tools_caster_hostile, a_drip_of_bytes_keeps_no_slot) {
    const std::string dir = zr_test::scratch_dir("hostile_drip");
    caster_run caster(dir, {"--idle-timeout", "2"}, false);
    ASSERT_FALSE(caster.port.empty()) << caster.text();
    peer p(caster.port);
    ASSERT_TRUE(p.send_text(login));
    ASSERT_EQ(p.read(12, 10s), "ICY 200 OK\r\n");
    const auto until = std::chrono::steady_clock::now() + 8s;
    while (std::chrono::steady_clock::now() < until && !p.closed()) {
        if (!p.send_text("$")) break;
        p.read(1, 500ms);
    }
    EXPECT_TRUE(p.closed() || !p.send_text("$")) << "a byte now and then kept the slot\n"
                                                 << caster.text();
    EXPECT_TRUE(zr_test::wait_for_text(caster.log, "sent no whole line for 2.0 s", 5s))
        << caster.text();
}

// 200,000 lines of "a": the log shows a few and counts the rest.
TEST(tools_caster_hostile, a_flood_of_lines_is_counted_not_logged) {
    const std::string dir = zr_test::scratch_dir("hostile_flood");
    caster_run caster(dir, {}, false);
    ASSERT_FALSE(caster.port.empty()) << caster.text();
    {
        peer p(caster.port);
        ASSERT_TRUE(p.send_text(login));
        ASSERT_EQ(p.read(12, 10s), "ICY 200 OK\r\n");
        std::string flood;
        for (int i = 0; i < 200000; ++i) flood += "a\n";
        for (size_t at = 0; at < flood.size(); at += 65536)
            ASSERT_TRUE(p.send_text(flood.substr(at, 65536))) << "at " << at;
        // The caster's frames are read to its close: a close with them unread would reset
        // the connection and lose lines the caster had not read yet.
        p.finish_sending();
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (!p.closed() && std::chrono::steady_clock::now() < until) p.read(1 << 20, 100ms);
        EXPECT_TRUE(p.closed());
    }
    ASSERT_TRUE(zr_test::wait_for_text(caster.log, ": closed after", 20s)) << caster.text();
    const std::string log = caster.text();
    EXPECT_LT(log.size(), 20000u) << "the log grew with the flood";
    EXPECT_NE(log.find("200000 lines that were not position reports"), std::string::npos)
        << log.substr(0, 4000);
}

// One address connecting and closing at once in a loop, or coming again and again while its
// slots are full: the log keeps the first few of these ends one by one and counts the rest
// in one line, so it stays small, and every connection is logged or counted; a client that
// logs in meanwhile keeps every line of its session.
TEST(tools_caster_hostile, connection_churn_is_counted_not_logged) {
    const std::string dir = zr_test::scratch_dir("caster_churn");
    const struct {
        const char *name;
        std::vector<std::string> args;
        const char *end;  // how each churning connection ends in the log
    } rows[] = {
        {"close_at_once", {}, "closed before its request was complete"},
        {"slots_full",
         {"--max-per-address", "1"},
         "refused, 1 clients from 127.0.0.1 already (--max-per-address)"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string sub = dir + "/" + r.name;
        ASSERT_EQ(std::system(("mkdir -p '" + sub + "'").c_str()), 0);
        caster_run caster(sub, r.args, false);
        ASSERT_FALSE(caster.port.empty()) << caster.text();
        // The session that lives through the churn (in the second row it holds the slot).
        auto served = std::make_unique<peer>(caster.port);
        ASSERT_TRUE(served->send_text(login));
        ASSERT_EQ(served->read(12, 10s), "ICY 200 OK\r\n");
        size_t made = 0;
        const auto until = std::chrono::steady_clock::now() + 3s;
        while (std::chrono::steady_clock::now() < until) {
            peer p(caster.port);
            if (p.connected()) ++made;
        }
        served.reset();
        std::this_thread::sleep_for(1s);  // the caster takes the last of them
        caster.stop();
        const std::string text = caster.text();
        EXPECT_GT(made, 100u);
        const size_t logged = zr_test::count_of(text, ": " + std::string(r.end));
        EXPECT_LT(logged, 40u) << text.substr(0, 4000);
        EXPECT_LT(text.size(), 32u * 1024) << text.substr(0, 4000);
        size_t summarised = 0;
        for (const std::string &line : zr_test::lines_with(text, "connections summarised")) {
            // The window's total; the row's end among the kinds counted (on a slow machine
            // some churning connections close before the caster has refused them, and are
            // counted as closed early).
            const std::string n = zr_test::number_after(line, " s: ");
            EXPECT_NE(line.find(r.end), std::string::npos) << line;
            if (!n.empty()) summarised += std::stoul(n);
        }
        EXPECT_GT(summarised, 0u) << text.substr(0, 4000);
        // Every connection the caster took is logged or counted; a few the test made may
        // never reach it (the kernel drops what overflows its queue of connections).
        EXPECT_LE(logged + summarised, made) << text.substr(0, 4000);
        EXPECT_GT(logged + summarised, made / 2) << text.substr(0, 4000);
        // The session's own lines, each of them.
        const std::string accepted = line_with(text, ": accepted");
        const size_t at = accepted.find("client ");
        ASSERT_NE(at, std::string::npos) << text.substr(0, 4000);
        const std::string client = accepted.substr(at, accepted.find(':', at) - at) + ": ";
        for (const char *piece : {"connected from 127.0.0.1:", "request \"GET /TEST HTTP/1.1\"",
                                  "accepted", "closed after"})
            EXPECT_NE(text.find(client + piece), std::string::npos) << piece << "\n"
                                                                    << text.substr(0, 4000);
    }
}

// At the descriptor limit the accept loop pauses (and says so once) instead of spinning.
TEST(tools_caster_hostile, at_the_descriptor_limit_the_accept_loop_pauses) {
    if (emulated()) GTEST_SKIP() << "the emulator's own descriptors and ticks";
    const std::string dir = zr_test::scratch_dir("hostile_fd_limit");
    const std::string log = dir + "/caster.log";
    process caster({"/bin/sh", "-c",
                    "ulimit -n 24 && exec '" + caster_path + "' --port 0 --log '" + log +
                        "' --duration 60 --max-per-address 64"},
                   dir + "/caster.out", dir + "/caster.err");
    ASSERT_TRUE(zr_test::wait_for_text(log, "listening on 127.0.0.1:", 10s))
        << zr_test::read_text(log);
    const std::string port =
        zr_test::number_after(zr_test::read_text(log), "listening on 127.0.0.1:");
    std::vector<std::unique_ptr<peer>> peers;
    for (int i = 0; i < 30; ++i) peers.push_back(std::make_unique<peer>(port));
    ASSERT_TRUE(zr_test::wait_for_text(log, "cannot accept connections: ", 10s))
        << zr_test::read_text(log);
    const long before = cpu_ticks(caster.pid());
    std::this_thread::sleep_for(3s);
    const long after = cpu_ticks(caster.pid());
    ASSERT_GE(before, 0);
    EXPECT_LT(after - before, 60) << "ticks in 3 s at the descriptor limit";
    EXPECT_EQ(zr_test::count_of(zr_test::read_text(log), "cannot accept connections: "), 1u)
        << zr_test::read_text(log);
    peers.clear();  // the sessions end, descriptors come free
    EXPECT_TRUE(zr_test::wait_for_text(log, "accepting connections again", 40s))
        << zr_test::read_text(log);
    caster.signal(SIGTERM);
    EXPECT_EQ(caster.wait(10s), 0);
}

// A caster's status line with C1 controls (0x9B is CSI on a terminal): the client shows them
// as escapes, never the bytes.
TEST(tools_caster_hostile, a_status_line_with_c1_controls_reaches_no_terminal) {
    const std::string dir = zr_test::scratch_dir("hostile_c1");
    caster_run caster(dir, {"--answer",
                            "HTTP/1.1 200 OK\x9b"
                            "31m\xc2\x9b"
                            "2J"});
    ASSERT_FALSE(caster.port.empty()) << caster.text();
    process client({client_path, caster.address(), "--position", position, "--duration", "1.5",
                    "--log-level", "error", "-o", "/dev/null"},
                   dir + "/client.out", dir + "/client.err", {{"ZRNTRIP_PASSWORD", password}});
    EXPECT_EQ(client.wait(20s), 4) << client.err();
    const std::string err = client.err();
    EXPECT_NE(err.find("the caster answered HTTP/1.1 200 OK\\x9B31m\\xC2\\x9B2J"),
              std::string::npos)
        << err;
    size_t high = 0;
    for (unsigned char c : err) high += c >= 0x80 ? 1 : 0;
    EXPECT_EQ(high, 0u) << "bytes above 0x7F reached the terminal";
}

// The service unit's command line is one the caster takes: run with it (its paths in a
// scratch folder, a free port), the caster listens and ends cleanly on SIGTERM.
TEST(tools_caster_operator, the_service_units_command_line_runs) {
    const std::string unit = zr_test::read_text(ZR_TOOLS_SERVICE_UNIT);
    ASSERT_FALSE(unit.empty()) << ZR_TOOLS_SERVICE_UNIT;
    // ExecStart=..., its lines joined where they end in a backslash.
    std::string command;
    bool in_command = false;
    for (const std::string &line : zr_test::lines_of(unit)) {
        if (!in_command && line.rfind("ExecStart=", 0) != 0) continue;
        std::string part = in_command ? line : line.substr(10);
        in_command = !part.empty() && part.back() == '\\';
        if (in_command) part.pop_back();
        command += part + " ";
        if (!in_command) break;
    }
    std::vector<std::string> args;
    std::string word;
    for (char c : command + " ") {
        if (c != ' ') word += c;
        else if (!word.empty()) args.push_back(std::move(word)), word.clear();
    }
    ASSERT_GE(args.size(), 3u) << command;
    const std::string dir = zr_test::scratch_dir("caster_unit");
    zr_test::write_text(dir + "/caster-password", password + "\n");
    args[0] = caster_path;
    for (size_t i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--password-file") args[i + 1] = dir + "/caster-password";
        if (args[i] == "--log") args[i + 1] = dir + "/caster.log";
        if (args[i] == "--port") args[i + 1] = "0";
        if (args[i] == "--bind") args[i + 1] = "127.0.0.1";
    }
    process caster(args, dir + "/caster.out", dir + "/caster.err");
    EXPECT_TRUE(zr_test::wait_for_text(dir + "/caster.log", "listening on 127.0.0.1:", 10s))
        << command << "\n"
        << caster.err();
    // ExecReload. Sent again while no reopen is logged: ThreadSanitizer's runtime defers a
    // signal to the thread's next intercepted call, and once met none within 10 s; every
    // SIGHUP reopens the log, so a second changes nothing else.
    bool reopened = false;
    for (int attempt = 0; attempt < 5 && !reopened; ++attempt) {
        caster.signal(SIGHUP);
        reopened = zr_test::wait_for_text(dir + "/caster.log", "log reopened (SIGHUP)", 4s);
    }
    EXPECT_TRUE(reopened) << zr_test::read_text(dir + "/caster.log");
    caster.signal(SIGTERM);
    EXPECT_EQ(caster.wait(10s), 0) << caster.err();
}

}  // namespace
