// zrntrip-client as users meet it: what it says about a caster that does not serve this
// library, the figures of its summary against what the caster saw, write errors with their
// own cause, position lines it drops, the user part of an address, its history off the
// terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "process.h"
#include "tools_fixture.h"

namespace {

using namespace std::chrono_literals;
using namespace zr_tools_test;
using zr_test::process;

// Each kind of caster the client may meet by mistake, shown by the project's caster with
// its knobs: the client names what is wrong, and exits 3 (logged in, no CRC-valid RTCM 3
// frame) or 4 (every login refused). The rows run at once.
TEST(tools_diagnosis, the_client_names_what_is_wrong_with_the_caster) {
    const std::string dir = zr_test::scratch_dir("diagnosis");
    zr_test::write_text(dir + "/other-key", "AAAABBBBCCCCDDDD\n");
    const struct {
        const char *name;
        std::vector<std::string> caster_args;
        bool with_user;
        const char *message;    // what the client says
        const char *forbidden;  // what it must not say here
        int exit_code;
    } rows[] = {
        // Plain RTCM 3: the link stays up, the library finds no frame in the bytes.
        {"plain",
         {"--plain"},
         true,
         "the caster's stream is not encrypted frames: is this caster one that serves this "
         "library?",
         "decrypt to no valid RTCM 3",
         3},
        // Frames under another key (the caster takes any credential): garbage, no CRC right.
        {"other_key",
         {"--key-file", dir + "/other-key"},
         false,
         "the caster's frames decrypt to no valid RTCM 3",
         "not encrypted frames",
         3},
        // An NTRIP 2 caster's acceptance is no acceptance of this protocol.
        {"ntrip2",
         {"--answer", "HTTP/1.1 200 OK"},
         true,
         "the caster answered HTTP/1.1 200 OK, an NTRIP 2 answer: this client speaks only to "
         "casters "
         "that serve this library (they accept with ICY 200 OK); trying again",
         "refused the login",
         4},
        // A caster that checks the password as plain text refuses the encrypted one.
        {"plain_password",
         {"--plain-password"},
         true,
         "the caster refused the login: HTTP/1.1 401 Unauthorized (check the user, the password "
         "and the "
         "cipher key; a caster that checks the password as plain text, not in this library's "
         "encrypted "
         "form, refuses every login); trying again",
         "NTRIP 2",
         4},
        // Silence is a lost link, not a stream of another protocol.
        {"silent",
         {"--silence-after", "0"},
         true,
         "summary: received 0 bytes",
         "not encrypted frames",
         3},
    };
    std::vector<std::unique_ptr<caster_run>> casters;
    std::vector<std::unique_ptr<process>> clients;
    for (const auto &r : rows) {
        const std::string sub = dir + "/" + r.name;
        ASSERT_EQ(std::system(("mkdir -p '" + sub + "'").c_str()), 0);
        std::vector<std::string> args = {"--generate"};
        args.insert(args.end(), r.caster_args.begin(), r.caster_args.end());
        casters.push_back(std::make_unique<caster_run>(sub, args, r.with_user));
        ASSERT_FALSE(casters.back()->port.empty()) << r.name << ": " << casters.back()->text();
        // Ten seconds: well over the interval + 3 s the client gives a stream to show a frame,
        // counted from a login that a loaded machine may make late.
        clients.push_back(std::make_unique<process>(
            std::vector<std::string>{client_path, casters.back()->address(), "--position", position,
                                     "--duration", "10", "-o", sub + "/corrections"},
            sub + "/client.out", sub + "/client.err",
            std::map<std::string, std::string>{{"ZRNTRIP_PASSWORD", password}}));
    }
    for (size_t i = 0; i < clients.size(); ++i) {
        const auto &r = rows[i];
        EXPECT_EQ(clients[i]->wait(30s), r.exit_code) << r.name << ":\n" << clients[i]->err();
        const std::string err = clients[i]->err();
        EXPECT_NE(err.find(r.message), std::string::npos) << r.name << ":\n" << err;
        EXPECT_EQ(err.find(r.forbidden), std::string::npos) << r.name << ":\n" << err;
    }
}

// A write that fails on the library's thread is told with its own cause, and ends the run.
TEST(tools_figures, a_failed_write_names_its_own_cause) {
    const std::string dir = zr_test::scratch_dir("write_errors");
    caster_run caster(dir, {"--generate"});
    ASSERT_FALSE(caster.port.empty()) << caster.text();
    const std::map<std::string, std::string> env = {{"ZRNTRIP_PASSWORD", password}};

    process full({client_path, caster.address(), "--position", position, "--duration", "20", "-o",
                  "/dev/full"},
                 dir + "/full.out", dir + "/full.err", env);
    EXPECT_EQ(full.wait(30s), 1) << full.err();
    EXPECT_NE(full.err().find("cannot write the corrections: No space left on device"),
              std::string::npos)
        << full.err();

    // Standard output into a pipe whose reader leaves after 10 bytes ("| head -c 10").
    const std::string fifo = dir + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    process piped(
        {client_path, caster.address(), "--position", position, "--duration", "20", "-o", "-"},
        fifo, dir + "/piped.err", env);
    size_t got = 0;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (got < 10 && std::chrono::steady_clock::now() < until) {
        pollfd p{reader, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char c[10];
        const ssize_t n = read(reader, c, 10 - got);
        if (n > 0) got += static_cast<size_t>(n);
    }
    close(reader);
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(piped.wait(30s), 1) << piped.err();
    EXPECT_NE(piped.err().find("cannot write the corrections: Broken pipe"), std::string::npos)
        << piped.err();
}

// During the pause before each new login the state reads "waiting to retry", never the
// CONNECTED of the refused attempt (the status lines of --status-interval show it off the
// terminal as the live line does on one).
TEST(tools_figures, the_state_says_waiting_to_retry_during_the_pause) {
    const std::string dir = zr_test::scratch_dir("waiting");
    caster_run caster(dir, {"--refuse", "all"});
    ASSERT_FALSE(caster.port.empty()) << caster.text();
    process client({client_path, caster.address(), "--position", position, "--duration", "4",
                    "--status-interval", "0.5", "-o", "/dev/null"},
                   dir + "/client.out", dir + "/client.err", {{"ZRNTRIP_PASSWORD", password}});
    EXPECT_EQ(client.wait(30s), 4) << client.err();
    const std::string err = client.err();
    EXPECT_GE(zr_test::count_of(err, "zrntrip-client: status waiting to retry "), 4u) << err;
    // From each "retrying in" to the next connect, every status line is the pause's.
    bool pausing = false;
    size_t at = 0;
    while (at < err.size()) {
        size_t end = err.find('\n', at);
        if (end == std::string::npos) end = err.size();
        const std::string line = err.substr(at, end - at);
        at = end + 1;
        if (line.find("zrntrip-client: retrying in ") != std::string::npos) pausing = true;
        if (line.find("zrntrip-client: connected to ") != std::string::npos) pausing = false;
        if (pausing && line.find("zrntrip-client: status ") != std::string::npos)
            EXPECT_NE(line.find("zrntrip-client: status waiting to retry "), std::string::npos)
                << line;
    }
    EXPECT_GE(zr_test::count_of(err, "zrntrip-client: retrying in 1.0 s"), 2u) << err;
}

// Seconds in "connected 4.3 s" of the summary; -1 without it.
double connected_of(const std::string &err) {
    const std::string text = zr_test::word_after(err, ", connected ");
    return text.empty() ? -1 : std::stod(text);
}

// The reconnections the client counts are the caster's accepted connections less one, and
// its connected time is theirs: a first position that comes late, no position at all, a
// caster that restarts on the same port.
TEST(tools_figures, reconnections_and_connected_time_are_those_the_caster_saw) {
    const std::string dir = zr_test::scratch_dir("figures");
    const std::map<std::string, std::string> env = {{"ZRNTRIP_PASSWORD", password}};

    // The first position 3 s late, through a FIFO (as from a receiver that needs a fix).
    {
        const std::string sub = dir + "/late";
        ASSERT_EQ(std::system(("mkdir -p '" + sub + "'").c_str()), 0);
        caster_run caster(sub, {"--generate"});
        ASSERT_FALSE(caster.port.empty()) << caster.text();
        const std::string fifo = sub + "/nmea";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const int keep = open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // the FIFO stays open for writing
        ASSERT_GE(keep, 0);
        process client(
            {client_path, caster.address(), "--nmea", fifo, "--duration", "7", "-o", "/dev/null"},
            sub + "/client.out", sub + "/client.err", env);
        ASSERT_TRUE(zr_test::wait_for_text(caster.log, ": accepted", 10s)) << caster.text();
        std::this_thread::sleep_for(3s);
        const std::string gga =
            "$GPGGA,115739.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*6C\r\n";
        for (int i = 0; i < 5 && client.started(); ++i) {
            EXPECT_EQ(write(keep, gga.data(), gga.size()), static_cast<ssize_t>(gga.size()));
            std::this_thread::sleep_for(800ms);
        }
        EXPECT_EQ(client.wait(30s), 0) << client.err();
        close(keep);
        caster.stop();
        const std::string err = client.err(), log = caster.text();
        EXPECT_EQ(zr_test::count_of(log, ": accepted"), 1u) << log;
        EXPECT_EQ(reconnections_of(err), "0") << err;
        // Logged in all along: from about the start to the end of the 7 s run.
        EXPECT_GE(connected_of(err), 5.5) << err;
    }
    // No position at all: logged in, never streamed, never a reconnection.
    {
        const std::string sub = dir + "/none";
        ASSERT_EQ(std::system(("mkdir -p '" + sub + "'").c_str()), 0);
        caster_run caster(sub, {"--generate"});
        ASSERT_FALSE(caster.port.empty()) << caster.text();
        zr_test::write_text(sub + "/empty.nmea", "");
        process client({client_path, caster.address(), "--nmea", sub + "/empty.nmea", "--duration",
                        "5", "-o", "/dev/null"},
                       sub + "/client.out", sub + "/client.err", env);
        EXPECT_EQ(client.wait(30s), 3) << client.err();
        caster.stop();
        const std::string err = client.err(), log = caster.text();
        EXPECT_EQ(reconnections_of(err), std::to_string(zr_test::count_of(log, ": accepted") - 1))
            << err << log;
        EXPECT_GE(connected_of(err), 3.5) << err;
    }
    // The caster restarts on the same port: one reconnection.
    {
        const std::string sub = dir + "/restart";
        ASSERT_EQ(std::system(("mkdir -p '" + sub + "'").c_str()), 0);
        auto first = std::make_unique<caster_run>(sub, std::vector<std::string>{"--generate"}, true,
                                                  "0", "first");
        ASSERT_FALSE(first->port.empty()) << first->text();
        const std::string port = first->port;
        process client({client_path, first->address(), "--position", position, "--duration", "9",
                        "-o", "/dev/null"},
                       sub + "/client.out", sub + "/client.err", env);
        ASSERT_TRUE(zr_test::wait_for_text(first->log, ": accepted", 10s)) << first->text();
        std::this_thread::sleep_for(2s);
        first->stop();
        const std::string first_log = first->text();
        caster_run second(sub, {"--generate"}, true, port, "second");
        ASSERT_EQ(second.port, port) << second.text();
        EXPECT_EQ(client.wait(30s), 0) << client.err();
        second.stop();
        const std::string err = client.err();
        const size_t accepted = zr_test::count_of(first_log, ": accepted") +
                                zr_test::count_of(second.text(), ": accepted");
        EXPECT_EQ(accepted, 2u) << first_log << second.text();
        EXPECT_EQ(reconnections_of(err), std::to_string(accepted - 1)) << err;
    }
}

// Position lines the client cannot report are told once, with why, and counted in the
// summary; a source without one GGA sentence is told as such.
TEST(tools_figures, dropped_position_lines_are_told_once_and_counted) {
    const std::string dir = zr_test::scratch_dir("nmea_drops");
    caster_run caster(dir, {"--generate"});
    ASSERT_FALSE(caster.port.empty()) << caster.text();
    const std::string good = "$GPGGA,115739.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*6C";
    const std::string bad = "$GPGGA,115739.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*6D";
    const struct {
        const char *name;
        std::string text;
        const char *told;
        const char *summary;
    } rows[] = {
        {"bad_checksums", bad + "\r\n" + bad + "\r\nnoise\r\n" + good + "\r\n",
         "position lines dropped from ", "summary: 1 GGA sentences read from "},
        {"no_gga", "$GPRMC,,V,,,,,,,,,,N*53\r\n$GPGSV,1,1,00*79\r\n",
         " ended without a valid GGA sentence: no position was reported",
         "summary: 0 GGA sentences read from "},
    };
    for (const auto &r : rows) {
        const std::string file = dir + "/" + r.name + ".nmea";
        zr_test::write_text(file, r.text);
        process client(
            {client_path, caster.address(), "--nmea", file, "--duration", "2.5", "-o", "/dev/null"},
            dir + "/" + r.name + ".out", dir + "/" + r.name + ".err",
            {{"ZRNTRIP_PASSWORD", password}});
        client.wait(30s);
        const std::string err = client.err();
        EXPECT_EQ(zr_test::count_of(err, r.told), 1u) << r.name << ":\n" << err;
        EXPECT_NE(err.find(r.summary), std::string::npos) << r.name << ":\n" << err;
    }
    const std::string err = zr_test::read_text(dir + "/bad_checksums.err");
    EXPECT_NE(err.find("3 lines dropped (2 GGA with a wrong checksum, 1 not NMEA)"),
              std::string::npos)
        << err;
}

// The user part of an address is percent-decoded: "%20" is a space, "%40" an '@'.
TEST(tools_addresses, the_user_part_is_percent_decoded) {
    const std::string dir = zr_test::scratch_dir("percent_user");
    caster_run caster(dir, {"--generate"}, false);
    ASSERT_FALSE(caster.port.empty()) << caster.text();
    process client({client_path, "ntrip://field%20crew%40north@127.0.0.1:" + caster.port + "/TEST",
                    "--position", position, "--duration", "2", "-o", "/dev/null"},
                   dir + "/client.out", dir + "/client.err", {{"ZRNTRIP_PASSWORD", password}});
    EXPECT_EQ(client.wait(30s), 0) << client.err();
    EXPECT_NE(caster.text().find("user \"field crew@north\""), std::string::npos) << caster.text();
}

// "2026-12-21T15:10:00.123Z " at the start of a line.
bool stamped(const std::string &line) {
    const char *form = "dddd-dd-ddTdd:dd:dd.dddZ ";
    if (line.size() < std::strlen(form)) return false;
    for (size_t i = 0; form[i]; ++i) {
        const char c = line[i];
        if (form[i] == 'd' ? (c < '0' || c > '9') : c != form[i]) return false;
    }
    return true;
}

// Off a terminal every event has a time-stamped line, in order: a caster that hangs up once
// (in the middle of a frame) and one that goes silent once. --status-interval adds the live
// figures every second.
TEST(tools_history, off_the_terminal_each_event_has_a_time_stamped_line) {
    const std::string dir = zr_test::scratch_dir("history");
    const struct {
        const char *name;
        std::vector<std::string> caster_args;
        // The history's event lines, in order; "?" marks one that may be missing (the
        // library logs in again at once when its socket check, not its receive, finds the
        // close first).
        std::vector<std::string> events;
    } rows[] = {
        {"hang_up",
         {"--close-mid-frame", "1", "--faulty", "1"},
         {"connected to 127.0.0.1:", "accepted: logged in",
          "streaming: the first correction of this login", "link lost: ", "?retrying in 1.0 s",
          "connected to 127.0.0.1:", "accepted: logged in",
          "streaming: the first correction of this login"}},
        {"silent",
         {"--silence-after", "1", "--faulty", "1"},
         {"connected to 127.0.0.1:", "accepted: logged in",
          "streaming: the first correction of this login", "silent: no data for ",
          "link lost: silent for 3 s", "retrying in 1.0 s", "connected to 127.0.0.1:",
          "accepted: logged in", "streaming: the first correction of this login"}},
    };
    std::vector<std::unique_ptr<caster_run>> casters;
    std::vector<std::unique_ptr<process>> clients;
    for (const auto &r : rows) {
        const std::string sub = dir + "/" + r.name;
        ASSERT_EQ(std::system(("mkdir -p '" + sub + "'").c_str()), 0);
        std::vector<std::string> args = {"--generate"};
        args.insert(args.end(), r.caster_args.begin(), r.caster_args.end());
        casters.push_back(std::make_unique<caster_run>(sub, args));
        ASSERT_FALSE(casters.back()->port.empty()) << casters.back()->text();
        clients.push_back(std::make_unique<process>(
            std::vector<std::string>{client_path, casters.back()->address(), "--position", position,
                                     "--duration", "9", "--status-interval", "1", "-o",
                                     "/dev/null"},
            sub + "/client.out", sub + "/client.err",
            std::map<std::string, std::string>{{"ZRNTRIP_PASSWORD", password}}));
    }
    const auto started = std::chrono::system_clock::now();
    for (size_t i = 0; i < clients.size(); ++i) {
        const auto &r = rows[i];
        EXPECT_EQ(clients[i]->wait(30s), 0) << r.name << ":\n" << clients[i]->err();
        const std::string err = clients[i]->err();
        std::vector<std::string> events;
        size_t status_lines = 0;
        std::string last_stamp;
        for (const std::string &line : zr_test::lines_of(err)) {
            if (line.rfind("summary: ", 0) == 0) continue;
            // The library's socket layer reports a failed receive on the standard error
            // stream itself ("zr_sk_recv_nb: ..."), unstamped: a hang-up that meets unread
            // bytes is a reset, and then that report comes first.
            if (line.rfind("zr_sk_", 0) == 0) continue;
            ASSERT_TRUE(stamped(line)) << r.name << ": " << line;
            const std::string stamp = line.substr(0, 24);
            const std::string text = line.substr(25);
            const std::string head = "zrntrip-client: ";
            ASSERT_EQ(text.rfind(head, 0), 0u) << r.name << ": " << line;
            if (text.rfind(head + "status ", 0) == 0) {
                ++status_lines;
                EXPECT_NE(text.find(" frames "), std::string::npos) << line;
            } else {
                // Events carry the time they happened: in order among themselves (a status
                // line is stamped when it is written).
                EXPECT_LE(last_stamp, stamp) << r.name << ": the history goes back in time";
                last_stamp = stamp;
                events.push_back(text.substr(head.size()));
            }
        }
        size_t k = 0;
        for (const std::string &expected : r.events) {
            const bool optional = expected[0] == '?';
            const std::string piece = optional ? expected.substr(1) : expected;
            if (k < events.size() && events[k].rfind(piece, 0) == 0) ++k;
            else if (!optional)
                ADD_FAILURE() << r.name << ": line " << k << " is not \"" << piece << "...\"\n"
                              << err;
        }
        EXPECT_EQ(k, events.size()) << r.name << ": more lines than expected\n" << err;
        // One status line a second over the 9 s run.
        EXPECT_GE(status_lines, 7u) << err;
        EXPECT_LE(status_lines, 10u) << err;
        // The stamps are UTC now: the first of the run within a minute of the test's clock.
        const std::time_t t = std::chrono::system_clock::to_time_t(started);
        std::tm utc{};
        gmtime_r(&t, &utc);
        char day[16];
        std::strftime(day, sizeof day, "%Y-%m-%dT", &utc);
        EXPECT_EQ(err.substr(0, 11), day) << err;
    }
}

// With --position the first report of the run carries the position, however late the main
// thread hands in its first sentence after the start: a preloaded library holds the
// tool's first zr_ntrip_send_nmea back for half a second, long enough for the worker to log
// in and report.
TEST(tools_history, the_first_report_carries_the_position_given) {
#ifndef ZR_TOOLS_SLOW_FIRST_POSITION
    GTEST_SKIP() << "no preloaded library in this leg (cross-built or sanitized)";
#else
    const std::string dir = zr_test::scratch_dir("first_report");
    caster_run caster(dir, {"--generate"});
    ASSERT_FALSE(caster.port.empty()) << caster.text();
    process client({client_path, caster.address(), "--position", position, "--duration", "3", "-o",
                    "/dev/null"},
                   dir + "/client.out", dir + "/client.err",
                   {{"ZRNTRIP_PASSWORD", password}, {"LD_PRELOAD", ZR_TOOLS_SLOW_FIRST_POSITION}});
    EXPECT_EQ(client.wait(30s), 0) << client.err();
    caster.stop();
    EXPECT_EQ(zr_test::count_of(client.err(), "no position to report yet"), 0u) << client.err();
    // The caster's first line after the acceptance is the position.
    const std::string log = caster.text();
    const size_t accepted = log.find("client 1: accepted");
    ASSERT_NE(accepted, std::string::npos) << log;
    const size_t next = log.find("client 1: ", accepted + 1);
    ASSERT_NE(next, std::string::npos) << log;
    EXPECT_EQ(log.compare(next, 19, "client 1: position "), 0) << log;
#endif
}

}  // namespace
