// zrntrip-client from its start to its end: the exit code and the last word of each kind of
// run, an output that is a FIFO without a reader or a serial line, a run that ends in the
// poll step of its login, the order of its history with the library's lines in it, and the
// position reports of an NMEA file that ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "process.h"
#include "refusing_port.h"
#include "rtcm3_reference.h"
#include "tools_fixture.h"

namespace {

using namespace std::chrono_literals;
using namespace zr_tools_test;
using zr_test::process;

const std::map<std::string, std::string> with_password = {{"ZRNTRIP_PASSWORD", password}};

// A TCP port on 127.0.0.1 that takes connections (the kernel completes them) and never
// answers: nothing accepts them.
class mute_listener {
  public:
    mute_listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
            ::listen(fd_, 16) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) == 0)
            port = std::to_string(ntohs(a.sin_port));
    }
    ~mute_listener() {
        if (fd_ >= 0) ::close(fd_);
    }
    std::string port;

  private:
    int fd_ = -1;
};

// Each way a run can end, with the exit code and the words the client ends it with. The
// rows run at once.
TEST(tools_client_end, each_outcome_has_its_exit_code_and_its_words) {
    const std::string dir = zr_test::scratch_dir("client_outcomes");
    const std::string down_port = std::to_string(zr_test::refusing_port());
    mute_listener mute;
    ASSERT_FALSE(mute.port.empty());
    struct row {
        const char *name;
        std::vector<std::string> caster_args;  // no caster when empty and caster is false
        bool caster;
        std::string port;          // the port when there is no caster
        double stop_caster_after;  // seconds after the first position report; 0: it stays
        const char *duration;
        int exit_code;
        std::vector<std::string> said;      // pieces the client's output holds
        std::vector<std::string> not_said;  // pieces it must not hold
    };
    const std::vector<row> rows = {
        {"caster down",
         {},
         false,
         down_port,
         0,
         "2.5",
         5,
         {"cannot connect to 127.0.0.1:" + down_port + ": connection refused; trying again",
          "never connected to 127.0.0.1:" + down_port + ": connection refused (exit 5)"},
         {"socket code"}},
        {"no answer",
         {},
         false,
         mute.port,
         0,
         "3",
         4,
         {"connected to 127.0.0.1:" + mute.port + ", but the caster answered no login (exit 4)"},
         {"refused every login"}},
        {"every login refused",
         {"--refuse", "all"},
         true,
         "",
         0,
         "3",
         4,
         // A refused login's connection may close before its answer is read (then it counts
         // as unanswered), so the words are "refused every login" or "refused N logins and
         // answered M not at all".
         {"but the caster refused ", " (exit 4)"},
         {"answered no login"}},
        {"no valid frame",
         {"--plain"},
         true,
         "",
         0,
         "4",
         3,
         {"logged in, but not one valid RTCM 3 frame came (exit 3)"},
         {"never connected"}},
        // The caster goes away a second into the stream and never comes back: corrections
        // came, and still the run ends without a link.
        {"caster gone",
         {"--generate"},
         true,
         "",
         1,
         "10",
         6,
         {"the run ended without a link: lost "},
         {"(exit 0)"}},
        {"served to the end", {"--generate"}, true, "", 0, "3", 0, {"summary: "}, {"(exit "}},
    };
    std::vector<std::unique_ptr<caster_run>> casters;
    std::vector<std::unique_ptr<process>> clients;
    for (const row &r : rows) {
        const std::string sub = dir + "/" + std::to_string(clients.size());
        ASSERT_EQ(std::system(("mkdir -p '" + sub + "'").c_str()), 0);
        std::string address = "ntrip://tester@127.0.0.1:" + r.port + "/TEST";
        if (r.caster) {
            casters.push_back(std::make_unique<caster_run>(sub, r.caster_args));
            ASSERT_FALSE(casters.back()->port.empty()) << r.name << casters.back()->text();
            address = casters.back()->address();
        } else {
            casters.push_back(nullptr);
        }
        clients.push_back(std::make_unique<process>(
            std::vector<std::string>{client_path, address, "--position", position, "--duration",
                                     r.duration, "-o", sub + "/corrections"},
            sub + "/client.out", sub + "/client.err", with_password));
    }
    // A caster that goes away does so once its client has had corrections for a while.
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].stop_caster_after <= 0) continue;
        EXPECT_TRUE(zr_test::wait_for_text(casters[i]->log, "client 1: position ", 10s))
            << rows[i].name << "\n"
            << casters[i]->text();
        std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::duration<double>(rows[i].stop_caster_after)));
        casters[i]->stop();
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        const row &r = rows[i];
        EXPECT_EQ(clients[i]->wait(30s), r.exit_code) << r.name << ":\n" << clients[i]->err();
        const std::string err = clients[i]->err();
        for (const std::string &piece : r.said)
            EXPECT_NE(err.find(piece), std::string::npos)
                << r.name << ": wanted \"" << piece << "\" in:\n"
                << err;
        for (const std::string &piece : r.not_said)
            EXPECT_EQ(err.find(piece), std::string::npos) << r.name << ": \"" << piece << "\" in:\n"
                                                          << err;
    }
}

// An output FIFO that nobody reads: the client does not hang in its open before the run, says
// that it waits, and keeps its --duration; once a reader comes, the corrections flow.
TEST(tools_client_end, a_fifo_without_a_reader_is_waited_for_within_the_duration) {
    const std::string dir = zr_test::scratch_dir("client_fifo");
    caster_run caster(dir, {"--generate"});
    ASSERT_FALSE(caster.port.empty()) << caster.text();
    const std::string lonely = dir + "/lonely", read = dir + "/read";
    ASSERT_EQ(mkfifo(lonely.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(read.c_str(), 0600), 0);

    process nobody(
        {client_path, caster.address(), "--position", position, "--duration", "2", "-o", lonely},
        dir + "/lonely.out", dir + "/lonely.err", with_password);
    process later(
        {client_path, caster.address(), "--position", position, "--duration", "4", "-o", read},
        dir + "/read.out", dir + "/read.err", with_password);
    std::this_thread::sleep_for(1s);
    const int reader = open(read.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    size_t got = 0;
    for (;;) {
        char chunk[4096];
        const ssize_t n = ::read(reader, chunk, sizeof chunk);  // ends when the client closes
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(reader);

    EXPECT_EQ(nobody.wait(15s), 1) << nobody.err();
    EXPECT_NE(nobody.err().find("waiting for a reader of " + lonely), std::string::npos)
        << nobody.err();
    EXPECT_NE(nobody.err().find("no reader of " + lonely + " came before the end of the run"),
              std::string::npos)
        << nobody.err();
    EXPECT_EQ(later.wait(15s), 0) << later.err();
    EXPECT_NE(later.err().find("waiting for a reader of " + read), std::string::npos)
        << later.err();
    EXPECT_EQ(std::to_string(got), zr_test::number_after(later.err(), "summary: received "))
        << later.err();
    EXPECT_GT(got, 0u);
}

// An output whose reader does not read (a FIFO or standard output, its pipe filled before
// the client writes) holds neither a signal's stop nor --duration's: the client ends at
// once with its summary, and says how many bytes its reader did not take; what it wrote
// and what it could not add up to what it received.
TEST(tools_client_end, an_output_nobody_reads_holds_no_stop) {
    const std::string dir = zr_test::scratch_dir("client_stalled_output");
    caster_run caster(dir, {"--generate"});
    ASSERT_FALSE(caster.port.empty()) << caster.text();
    const struct {
        const char *name;
        bool to_stdout;
        int signal;  // 0: the run ends by --duration
    } rows[] = {
        {"fifo_sigterm", false, SIGTERM},
        {"stdout_sigint", true, SIGINT},
        {"fifo_duration", false, 0},
        {"stdout_duration", true, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string fifo = dir + "/" + r.name;
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        // A pipe already full: the client's first write waits for a read that never comes.
        const int filler = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(filler, 0);
        fcntl(filler, F_SETPIPE_SZ, 4096);
        size_t filled = 0;
        for (;;) {
            const char chunk[256] = {0};
            const ssize_t n = ::write(filler, chunk, sizeof chunk);
            if (n <= 0) break;
            filled += static_cast<size_t>(n);
        }
        close(filler);
        std::vector<std::string> args = {client_path, caster.address(), "--position", position};
        if (r.signal == 0) args.insert(args.end(), {"--duration", "4"});
        if (!r.to_stdout) args.insert(args.end(), {"-o", fifo});
        const auto started = std::chrono::steady_clock::now();
        process client(args, r.to_stdout ? fifo : dir + "/" + r.name + ".out",
                       dir + "/" + r.name + ".err", with_password);
        ASSERT_TRUE(zr_test::wait_for_text(dir + "/" + r.name + ".err", "accepted: logged in", 20s))
            << client.err();
        std::this_thread::sleep_for(2s);  // the first epoch's write waits
        const auto stopped = std::chrono::steady_clock::now();
        if (r.signal != 0) client.signal(r.signal);
        EXPECT_EQ(client.wait(20s), 0) << client.err();
        const auto took = std::chrono::steady_clock::now() - (r.signal ? stopped : started);
        EXPECT_LT(took, r.signal ? 8s : 14s) << client.err();
        const std::string err = client.err();
        const std::string line = line_with(err, "bytes of corrections could not be written to");
        EXPECT_NE(line.find(r.to_stdout ? "standard output" : fifo), std::string::npos) << err;
        const std::string unwritten = zr_test::number_after(line, "summary: ");
        const std::string received = zr_test::number_after(err, "summary: received ");
        ASSERT_FALSE(unwritten.empty()) << err;
        ASSERT_FALSE(received.empty()) << err;
        size_t got = 0;
        for (;;) {
            char chunk[4096];
            const ssize_t n = ::read(reader, chunk, sizeof chunk);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        close(reader);
        EXPECT_GT(std::stoull(unwritten), 0u);
        EXPECT_EQ(got - filled + std::stoull(unwritten), std::stoull(received)) << err;
    }
}

// A run that ends within the poll step of its login: the login counts as much as the
// corrections it brought (they are counted either way), so the history and the summary show
// a login whenever frames came.
TEST(tools_client_end, a_run_that_ends_right_after_its_login_keeps_the_login) {
    const std::string dir = zr_test::scratch_dir("client_short_runs");
    caster_run caster(dir, {"--generate"});
    ASSERT_FALSE(caster.port.empty()) << caster.text();
    const std::vector<std::string> durations = {"0.03", "0.04", "0.045", "0.05", "0.07",
                                                "0.1",  "0.2",  "0.5",   "1",    "2"};
    size_t with_frames = 0;
    for (const std::string &duration : durations) {
        process client({client_path, caster.address(), "--position", position, "--duration",
                        duration, "-o", "/dev/null"},
                       dir + "/" + duration + ".out", dir + "/" + duration + ".err", with_password);
        client.wait(20s);
        const std::string err = client.err();
        const std::string frames =
            zr_test::number_after(line_with(err, "RTCM 3 frames"), "summary: ");
        ASSERT_FALSE(frames.empty()) << err;
        if (frames == "0") continue;
        ++with_frames;
        EXPECT_NE(err.find("zrntrip-client: accepted: logged in"), std::string::npos)
            << "--duration " << duration << ": frames without their login\n"
            << err;
        EXPECT_EQ(client.status(), 0) << "--duration " << duration << "\n" << err;
    }
    // On a loopback caster the first frames come within a few milliseconds of the start (the
    // longer runs have them under an emulator too).
    EXPECT_GT(with_frames, 0u) << "no run got a frame";
}

// "2026-12-21T15:10:00.123Z" of a history line, or "".
std::string stamp_of(const std::string &line) {
    if (line.size() < 25 || line[4] != '-' || line[10] != 'T' || line[23] != 'Z') return "";
    return line.substr(0, 24);
}

// With --log-level the library's lines join the history with the time they were written:
// the history stays in order.
TEST(tools_client_end, forwarded_library_lines_keep_the_history_in_order) {
    const std::string dir = zr_test::scratch_dir("client_log_order");
    caster_run caster(dir, {"--generate", "--close-mid-frame", "1", "--faulty", "1"});
    ASSERT_FALSE(caster.port.empty()) << caster.text();
    process client({client_path, caster.address(), "--position", position, "--duration", "3.5",
                    "--log-level", "info", "-o", "/dev/null"},
                   dir + "/client.out", dir + "/client.err", with_password);
    EXPECT_EQ(client.wait(20s), 0) << client.err();
    const std::string err = client.err();
    std::string last;
    size_t library_lines = 0;
    for (const std::string &line : zr_test::lines_of(err)) {
        const std::string stamp = stamp_of(line);
        // The summary and the socket layer's own reports on standard error are unstamped.
        if (stamp.empty()) continue;
        if (line.find(" [NTRIP] ") != std::string::npos) ++library_lines;
        EXPECT_LE(last, stamp) << "the history goes back in time at: " << line;
        last = stamp;
    }
    EXPECT_GT(library_lines, 10u) << err;
    // At info level every report the library sent is forwarded, and counted.
    EXPECT_EQ(std::to_string(zr_test::count_of(err, "617 [NTRIP] zr_send_gga success")),
              zr_test::number_after(line_with(err, " position reports sent"), "summary: "))
        << err;
}

// A paced NMEA file that ends: its last position goes on being reported with the current
// time, the client says so, and its summary counts the reports the caster got.
TEST(tools_client_end, an_ended_nmea_file_is_reported_with_the_current_time_and_counted) {
    const std::string dir = zr_test::scratch_dir("client_nmea_end");
    caster_run caster(dir, {"--generate"});
    ASSERT_FALSE(caster.port.empty()) << caster.text();
    const std::string old_time = "115739.00";
    const std::string file = dir + "/two.nmea";
    zr_test::write_text(file,
                        "$GPGGA,115738.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*6D\r\n"
                        "$GPGGA,115739.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*6C\r\n");
    process client({client_path, caster.address(), "--nmea", file, "--duration", "5.5",
                    "--device-id", "replay", "-o", "/dev/null"},
                   dir + "/client.out", dir + "/client.err", with_password);
    EXPECT_EQ(client.wait(20s), 0) << client.err();
    ASSERT_TRUE(zr_test::wait_for_text(caster.log, ": closed after", 10s)) << caster.text();
    const std::string err = client.err(), log = caster.text();
    EXPECT_EQ(zr_test::count_of(err, file + " ended after 2 GGA sentences: its last position goes "
                                            "on being reported every second with the current "
                                            "time"),
              1u)
        << err;

    // The reports after the file's end: the file's last position at the time each was sent
    // (UTC, within a few seconds of the caster's own stamp of it). The library may send the
    // file's last sentence once more before the first of them, never after.
    const std::vector<std::string> reports = zr_test::lines_with(log, ": position $GPGGA,");
    ASSERT_GE(reports.size(), 4u) << log;
    size_t fresh = 0;
    for (const std::string &line : reports) {
        const std::string sentence = zr_test::word_after(line, ": position ");
        if (fresh == 0 && (sentence.find(",115738.00,") != std::string::npos ||
                           sentence.find("," + old_time + ",") != std::string::npos))
            continue;
        ++fresh;
        EXPECT_EQ(sentence.find(old_time), std::string::npos) << "an old time again: " << line;
        EXPECT_NE(sentence.find(",4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*"),
                  std::string::npos)
            << line;
        EXPECT_EQ(line.find("not a valid GGA"), std::string::npos) << line;
        // "2026-12-21T11:41:36.006Z": the caster's time against the sentence's hhmmss.
        const int stamp_s = std::stoi(line.substr(11, 2)) * 3600 +
                            std::stoi(line.substr(14, 2)) * 60 + std::stoi(line.substr(17, 2));
        const std::string hhmmss = sentence.substr(7, 6);
        const int sent_s = std::stoi(hhmmss.substr(0, 2)) * 3600 +
                           std::stoi(hhmmss.substr(2, 2)) * 60 + std::stoi(hhmmss.substr(4, 2));
        const int apart = (stamp_s - sent_s + 86400) % 86400;
        EXPECT_TRUE(apart <= 3 || apart >= 86400 - 1) << line;
    }
    EXPECT_GE(fresh, 2u) << log;
    EXPECT_LE(reports.size() - fresh, 4u) << "the file's two sentences, each at most twice\n"
                                          << log;
    // The reports sent, as the caster counted them (a report in flight at the stop may be
    // the caster's alone).
    const std::string closed = line_with(log, ": closed after");
    const int caster_count = std::stoi(zr_test::number_after(closed, " s: "));
    const std::string sent =
        zr_test::number_after(line_with(err, " position reports sent"), "summary: ");
    ASSERT_FALSE(sent.empty()) << err;
    EXPECT_LE(std::abs(std::stoi(sent) - caster_count), 1) << err << closed;
    EXPECT_GE(caster_count, 4) << closed;
    EXPECT_NE(err.find("summary: 2 GGA sentences read from " + file), std::string::npos) << err;
}

// The terminal's settings that matter to the bytes: line discipline, modes, speed.
bool same_settings(const termios &a, const termios &b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetospeed(&a) == cfgetospeed(&b) &&
           cfgetispeed(&a) == cfgetispeed(&b);
}

// A pseudo-terminal standing for a serial line: the master is the receiver's end, and the
// line is held open here too, so that it and its settings outlive the client's use of it.
// Both are closed at the end of the test, whichever way it ends.
struct pseudo_line {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    std::string line;
    int held = -1;
    pseudo_line() {
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        line = ptsname(master);
        held = open(line.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~pseudo_line() {
        if (held >= 0) close(held);
        if (master >= 0) close(master);
    }
    pseudo_line(const pseudo_line &) = delete;
    pseudo_line &operator=(const pseudo_line &) = delete;
};

// A receiver on a serial line, as a pseudo-terminal: while the client writes, the line is
// raw (no CR put before a line feed, no echo, 8N1) at the --baud asked for, the frames
// arrive whole, and the line has its own settings back after the run.
TEST(tools_client_serial, a_terminal_output_is_raw_while_written_and_restored_after) {
    const std::string dir = zr_test::scratch_dir("client_serial");
    caster_run caster(dir, {"--generate", "--silence-after", "2.5"});
    ASSERT_FALSE(caster.port.empty()) << caster.text();
    const pseudo_line pty;
    ASSERT_GE(pty.held, 0) << "no pseudo-terminal: " << std::strerror(errno);
    const int master = pty.master;
    const std::string &line = pty.line;
    const int held = pty.held;
    termios before{};
    ASSERT_EQ(tcgetattr(held, &before), 0);
    ASSERT_NE(before.c_oflag & OPOST, 0u) << "a new terminal is cooked";

    process client({client_path, caster.address(), "--position", position, "--duration", "3.5",
                    "--baud", "115200", "-o", line},
                   dir + "/client.out", dir + "/client.err", with_password);
    zr_test::bytes got;
    bool sampled = false;
    termios during{};
    auto client_ended = [&client] {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(client.pid()), &info, WEXITED | WNOHANG | WNOWAIT) ==
                   0 &&
               info.si_pid == client.pid();
    };
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            uint8_t chunk[4096];
            const ssize_t n = ::read(master, chunk, sizeof chunk);
            if (n <= 0) break;
            // Read as the bytes arrive: the settings they were written under.
            if (!sampled) sampled = tcgetattr(held, &during) == 0;
            got.insert(got.end(), chunk, chunk + n);
        } else if (client_ended()) {
            break;
        }
    }
    EXPECT_EQ(client.wait(20s), 0) << client.err();
    termios after{};
    ASSERT_EQ(tcgetattr(held, &after), 0);

    ASSERT_TRUE(sampled) << "no byte came through the line\n" << client.err();
    EXPECT_EQ(during.c_oflag & OPOST, 0u) << "output processing on while written";
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(during.c_iflag & (IXON | IXOFF | ICRNL | INLCR | ISTRIP), 0u);
    EXPECT_EQ(during.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8));
    EXPECT_EQ(cfgetospeed(&during), static_cast<speed_t>(B115200));
    EXPECT_TRUE(same_settings(before, after)) << "the line's own settings are not back";

    // Every byte the client received, unchanged: whole frames, their count the client's.
    const std::string err = client.err();
    EXPECT_EQ(std::to_string(got.size()), zr_test::number_after(err, "summary: received ")) << err;
    const std::vector<zr_test::plain_frame> frames = zr_test::split_frames(got);
    EXPECT_EQ(std::to_string(frames.size()),
              zr_test::number_after(line_with(err, "RTCM 3 frames"), "summary: "))
        << err;
    EXPECT_GE(frames.size(), 4u);
}

// A receiver's NMEA on a serial line, as a pseudo-terminal: raw while the client reads (no
// echo of the sentences back to the receiver, no CR turned into LF), its sentences reported,
// the line's own settings back after the run.
TEST(tools_client_serial, a_terminal_nmea_input_is_raw_while_read_and_restored_after) {
    const std::string dir = zr_test::scratch_dir("client_serial_nmea");
    caster_run caster(dir, {"--generate"});
    ASSERT_FALSE(caster.port.empty()) << caster.text();
    const pseudo_line pty;
    ASSERT_GE(pty.held, 0) << "no pseudo-terminal: " << std::strerror(errno);
    const int master = pty.master;
    const std::string &line = pty.line;
    const int held = pty.held;
    termios before{};
    ASSERT_EQ(tcgetattr(held, &before), 0);
    ASSERT_NE(before.c_lflag & ECHO, 0u) << "a new terminal echoes";

    process client({client_path, caster.address(), "--nmea", line, "--duration", "3.5",
                    "--device-id", "serial", "-o", "/dev/null"},
                   dir + "/client.out", dir + "/client.err", with_password);
    // The client has the line once its settings are raw.
    termios during{};
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until && tcgetattr(held, &during) == 0 &&
           (during.c_lflag & ECHO) != 0)
        std::this_thread::sleep_for(20ms);
    const std::string sentence =
        "$GPGGA,115739.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*6C\r\n";
    std::string echoed;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(write(master, sentence.data(), sentence.size()),
                  static_cast<ssize_t>(sentence.size()));
        const auto next = std::chrono::steady_clock::now() + 800ms;
        while (std::chrono::steady_clock::now() < next) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char chunk[512];
            const ssize_t n = ::read(master, chunk, sizeof chunk);
            if (n > 0) echoed.append(chunk, static_cast<size_t>(n));
        }
    }
    EXPECT_EQ(client.wait(20s), 0) << client.err();
    termios after{};
    ASSERT_EQ(tcgetattr(held, &after), 0);

    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(during.c_iflag & (ICRNL | INLCR | IXON), 0u);
    EXPECT_EQ(echoed, "") << "the line echoed the receiver's sentences back to it";
    EXPECT_TRUE(same_settings(before, after)) << "the line's own settings are not back";
    ASSERT_TRUE(zr_test::wait_for_text(caster.log, ": closed after", 10s)) << caster.text();
    EXPECT_GE(zr_test::count_of(caster.text(), ": position " + sentence.substr(0, 20)), 2u)
        << caster.text();
    EXPECT_NE(client.err().find("summary: 3 GGA sentences read from " + line), std::string::npos)
        << client.err();
}

}  // namespace
