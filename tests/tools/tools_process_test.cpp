// zrntrip-client against zrntrip-caster, each a real process, over loopback: what the
// caster serves arrives byte for byte, the position reports it records, a refused login,
// bad command lines, and the password kept out of the arguments and every output.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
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

// A GGA sentence of the client's own making, checked field by field, with its checksum
// computed here.
bool valid_gga(const std::string &s) {
    std::vector<std::string> f{""};
    for (char c : s) {
        if (c == ',') f.emplace_back();
        else f.back() += c;
    }
    auto digits = [](const std::string &t, size_t n, size_t point) {
        if (t.size() != n || t[point] != '.') return false;
        for (size_t i = 0; i < n; ++i)
            if (i != point && (t[i] < '0' || t[i] > '9')) return false;
        return true;
    };
    if (f.size() != 15 || f[0] != "$GPGGA" || !digits(f[1], 9, 6) || !digits(f[2], 10, 4) ||
        (f[3] != "N" && f[3] != "S") || !digits(f[4], 11, 5) || (f[5] != "E" && f[5] != "W") ||
        f[6] != "1" || f[7] != "12" || f[8] != "1.0" || f[9].size() < 5 ||
        f[9][f[9].size() - 4] != '.' || f[10] != "M" || f[11] != "0.000" || f[12] != "M" ||
        !f[13].empty() || f[14].size() != 3 || f[14][0] != '*')
        return false;
    unsigned x = 0;
    for (size_t i = 1; i < s.find('*'); ++i) x ^= static_cast<unsigned char>(s[i]);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", x);
    return f[14].substr(1) == hex;
}

TEST(tools_loopback, served_file_arrives_byte_for_byte_and_the_summary_counts_its_types) {
    const std::string file =
        std::string(ZR_SHARED_DATA_DIR) + "/rtcm3/msm7_gps_glo_gal_bds_eph_32s.rtcm3";
    const zr_test::bytes served = zr_test::read_file(file);
    if (served.empty()) GTEST_SKIP() << "no capture " << file;
    const std::string dir = zr_test::scratch_dir("served_file");
    caster_run caster(dir, {"--file", file, "--rate", "200000"});
    ASSERT_FALSE(caster.port.empty()) << caster.text();

    // The file is out within a second; the receive time-out (interval + 2 s) ends after the
    // stop, so the client never logs in again for a second copy.
    process client({client_path, caster.address(), "--position", position, "--interval", "2",
                    "--duration", "2.5", "--output", dir + "/corrections.rtcm3"},
                   dir + "/client.out", dir + "/client.err", {{"ZRNTRIP_PASSWORD", password}});
    ASSERT_TRUE(client.started());
    ASSERT_TRUE(zr_test::wait_for_text(caster.log, "client 1: accepted", 10s)) << caster.text();
    // Running, logged in: the password is neither in its arguments nor in its environment.
    const std::string cmdline = proc_file(client.pid(), "cmdline");
    EXPECT_NE(cmdline.find("ntrip://tester@"), std::string::npos) << cmdline;
    EXPECT_EQ(cmdline.find(password), std::string::npos);
    // Under a user-mode emulator /proc/PID/environ is the emulator's own block, which the
    // program's scrub of its (copied) environment cannot reach.
    if (std::string(ZR_TEST_EMULATOR).empty())
        EXPECT_EQ(proc_file(client.pid(), "environ").find(password), std::string::npos);
    EXPECT_EQ(client.wait(20s), 0) << client.err();

    // 62960 bytes: whole 16-byte blocks, so nothing is held back or filled.
    ASSERT_EQ(served.size() % 16, 0u);
    const zr_test::bytes received = zr_test::read_file(dir + "/corrections.rtcm3");
    EXPECT_EQ(received.size(), served.size());
    EXPECT_TRUE(received == served) << "the corrections differ from the served file";

    const std::string err = client.err();
    const std::vector<zr_test::plain_frame> frames = zr_test::split_frames(served);
    EXPECT_EQ(zr_test::rest_after(err, "summary: message types "), zr_test::type_counts(frames))
        << err;
    EXPECT_EQ(zr_test::number_after(line_with(err, "RTCM 3 frames"), "summary: "),
              std::to_string(frames.size()));
    EXPECT_EQ(zr_test::number_after(err, "frames, "), "0");
    EXPECT_EQ(zr_test::number_after(err, "summary: received "), std::to_string(served.size()));
    for (const std::string &output : {err, client.out(), caster.text()})
        EXPECT_EQ(output.find(password), std::string::npos) << "the password shows in " << output;
    EXPECT_EQ(std::string(received.begin(), received.end()).find(password), std::string::npos);
}

// The number the caster gave the client whose request carried this device id.
std::string client_number(const std::string &log, const std::string &device_id) {
    return zr_test::number_after(line_with(log, "deviceId \"" + device_id + "\""), "client ");
}

// The position reports the caster logged for one client: the sentences and their times of
// day in seconds.
void reports_of(const std::string &log, const std::string &client,
                std::vector<std::string> &sentences, std::vector<double> &at) {
    // "2026-12-21T11:41:36.006Z client 1: position $GPGGA,..."
    const std::string piece = "Z client " + client + ": position ";
    for (const std::string &line : zr_test::lines_with(log, piece)) {
        if (line.size() < 24 || line.compare(23, piece.size(), piece) != 0) continue;
        sentences.push_back(zr_test::word_after(line, piece));
        at.push_back(std::stoi(line.substr(11, 2)) * 3600.0 + std::stoi(line.substr(14, 2)) * 60.0 +
                     std::stoi(line.substr(17, 2)) + std::stoi(line.substr(20, 3)) / 1000.0);
    }
}

// Two clients at once on one caster: one reports a fixed position, the other the GGA
// sentences of a receiver's NMEA file.
TEST(tools_loopback, two_clients_at_once_report_positions_and_get_every_byte_served) {
    const std::string dir = zr_test::scratch_dir("generated");
    // Silent after 3.5 s of streaming: every byte served reaches the clients before they stop.
    caster_run caster(dir, {"--generate", "--silence-after", "3.5"});
    ASSERT_FALSE(caster.port.empty()) << caster.text();
    zr_test::write_text(dir + "/client-password", password + "\n");
    process fixed(
        {client_path, "--host", "127.0.0.1", "--port", caster.port, "--mount", "TEST", "--user",
         "tester", "--password-file", dir + "/client-password", "--position", position,
         "--device-id", "fixed", "--duration", "4.5", "-o", dir + "/fixed.rtcm3"},
        dir + "/fixed.out", dir + "/fixed.err");
    const std::string nmea = std::string(ZR_SHARED_DATA_DIR) + "/nmea/neo_m8n_23s.nmea";
    const std::string nmea_text = zr_test::read_text(nmea);
    std::unique_ptr<process> receiver;
    if (!nmea_text.empty())
        receiver = std::make_unique<process>(
            std::vector<std::string>{client_path, caster.address(), "--nmea", nmea, "--device-id",
                                     "receiver", "--duration", "4.5", "-o", "/dev/null"},
            dir + "/receiver.out", dir + "/receiver.err",
            std::map<std::string, std::string>{{"ZRNTRIP_PASSWORD", password}});
    EXPECT_EQ(fixed.wait(20s), 0) << fixed.err();
    if (receiver) EXPECT_EQ(receiver->wait(20s), 0) << receiver->err();
    ASSERT_TRUE(zr_test::wait_for_text(caster.log, ": closed after", 10s, receiver ? 2 : 1))
        << caster.text();
    const std::string log = caster.text();

    // The fixed position: valid GGA sentences, about one a second while data flows.
    const std::string id = client_number(log, "fixed");
    ASSERT_FALSE(id.empty()) << log;
    std::vector<std::string> sentences;
    std::vector<double> at;
    reports_of(log, id, sentences, at);
    ASSERT_GE(at.size(), 3u) << log;
    for (const std::string &s : sentences) EXPECT_TRUE(valid_gga(s)) << s;
    for (size_t i = 1; i < at.size(); ++i) {
        const double gap = std::fmod(at[i] - at[i - 1] + 86400.0, 86400.0);
        EXPECT_GE(gap, 0.85) << "reports " << i - 1 << " and " << i << "\n" << log;
        EXPECT_LE(gap, 2.1) << "reports " << i - 1 << " and " << i << "\n" << log;
    }

    // What the caster served is what the client counted and wrote.
    const std::string err = fixed.err();
    const std::string closed = line_with(log, "client " + id + ": closed after");
    const std::string served = zr_test::number_after(closed, "served ");
    ASSERT_FALSE(served.empty()) << log;
    EXPECT_NE(served, "0");
    EXPECT_EQ(zr_test::number_after(err, "summary: received "), served) << err << log;
    EXPECT_EQ(std::to_string(zr_test::read_file(dir + "/fixed.rtcm3").size()), served);
    EXPECT_EQ(zr_test::rest_after(err, "summary: message types "),
              zr_test::rest_after(closed, "RTCM 3 types "));
    // The generated stream checked on its own: whole frames, one MSM of each system an epoch.
    const std::vector<zr_test::plain_frame> frames =
        zr_test::split_frames(zr_test::read_file(dir + "/fixed.rtcm3"));
    std::map<uint16_t, unsigned> types;
    for (const auto &f : frames) ++types[f.type];
    EXPECT_GE(types[1005], 1u);
    EXPECT_GE(types[1074], 3u);
    EXPECT_EQ(types[1074], types[1094]);
    EXPECT_EQ(types[1074], types[1124]);

    if (!receiver) GTEST_SKIP() << "no NMEA capture " << nmea;
    // The receiver's sentences as they stand in the file, in order, one a second; a sentence
    // may go out twice when no newer one has come yet.
    std::vector<std::string> gga;
    for (const std::string &line : zr_test::lines_of(nmea_text))
        if (line.size() > 7 && line[0] == '$' && line.compare(3, 4, "GGA,") == 0)
            gga.push_back(line);
    ASSERT_GE(gga.size(), 5u);
    const std::string other = client_number(log, "receiver");
    ASSERT_FALSE(other.empty()) << log;
    std::vector<std::string> reported;
    std::vector<double> reported_at;
    reports_of(log, other, reported, reported_at);
    ASSERT_GE(reported.size(), 2u) << log;
    // The first report carries the newest sentence read by then: the file's first, or, where
    // the login took longer than the second between two sentences (a loaded machine), one of
    // the next.
    EXPECT_NE(std::find(gga.begin(), gga.begin() + 3, reported[0]), gga.begin() + 3)
        << reported[0] << " is none of the file's first three sentences";
    size_t k = 0;
    for (const std::string &r : reported) {
        while (k < gga.size() && gga[k] != r) ++k;
        EXPECT_LT(k, gga.size()) << r << " is not the file's next sentence";
    }
    EXPECT_LE(k, 5u) << "sentences went faster than one a second";
}

// A refused login and a connection closed in the middle of a frame: the client says so,
// logs in again, and no damaged frame reaches the output.
TEST(tools_loopback, refusal_and_close_mid_frame_end_in_clean_frames_after_a_reconnection) {
    const std::string dir = zr_test::scratch_dir("faults");
    caster_run caster(dir, {"--generate", "--refuse", "1", "--close-mid-frame", "1.5"});
    ASSERT_FALSE(caster.port.empty()) << caster.text();
    process client({client_path, caster.address(), "--position", position, "--duration", "6", "-o",
                    dir + "/corrections.rtcm3"},
                   dir + "/client.out", dir + "/client.err", {{"ZRNTRIP_PASSWORD", password}});
    EXPECT_EQ(client.wait(20s), 0) << client.err();
    // Each accepted connection has its closing line once the caster has seen the close.
    for (int i = 0; i < 100 && zr_test::count_of(caster.text(), ": accepted") !=
                                   zr_test::count_of(caster.text(), ": closed after");
         ++i)
        std::this_thread::sleep_for(50ms);
    const std::string err = client.err();
    const std::string log = caster.text();
    EXPECT_NE(
        err.find("the caster refused the login: HTTP/1.1 503 Service Unavailable; trying again"),
        std::string::npos)
        << err;
    EXPECT_NE(log.find("client 1: refused: HTTP/1.1 503"), std::string::npos) << log;
    EXPECT_NE(log.find("client 2: closed in the middle of a frame"), std::string::npos) << log;
    EXPECT_NE(log.find("client 3: accepted"), std::string::npos) << log;
    EXPECT_EQ(zr_test::number_after(err, "frames, "), "0") << err;
    // Every accepted connection after the first is a reconnection (one that comes in the
    // last second of the run may not be counted yet).
    const size_t accepted = zr_test::count_of(log, ": accepted");
    const std::string reconnections = reconnections_of(err);
    ASSERT_FALSE(reconnections.empty()) << err;
    EXPECT_GE(std::stoul(reconnections), std::max<size_t>(accepted, 2) - 2) << err << log;
    EXPECT_GE(std::stoul(reconnections), 1u) << err << log;
    EXPECT_LE(std::stoul(reconnections), accepted - 1) << err << log;
    // The output holds whole frames only: what the connections served in whole frames, the
    // halves never completed with the next connection's bytes.
    const zr_test::bytes received = zr_test::read_file(dir + "/corrections.rtcm3");
    const std::vector<zr_test::plain_frame> frames = zr_test::split_frames(received);
    EXPECT_GE(frames.size(), 8u);
    std::vector<size_t> served;
    for (const std::string &line : zr_test::lines_with(log, ": closed after"))
        served.push_back(std::stoul(zr_test::number_after(line, "served ")));
    ASSERT_EQ(served.size(), accepted) << log;
    size_t total = 0;
    for (size_t n : served) total += n;
    // The last connection's last epoch may come while the client stops.
    EXPECT_LE(received.size(), total);
    EXPECT_GE(received.size(), total - served.back());
}

TEST(tools_loopback, wrong_password_is_refused_and_the_client_keeps_trying) {
    const std::string dir = zr_test::scratch_dir("wrong_password");
    caster_run caster(dir, {});
    ASSERT_FALSE(caster.port.empty()) << caster.text();
    process client({client_path, caster.address(), "--position", position, "--duration", "3.5",
                    "--log-level", "error"},
                   dir + "/client.out", dir + "/client.err",
                   {{"ZRNTRIP_PASSWORD", "not-" + password}});
    EXPECT_EQ(client.wait(20s), 4) << client.err();  // refused every time, no data
    const std::string err = client.err();
    EXPECT_GE(zr_test::count_of(err,
                                "the caster refused the login: HTTP/1.1 401 Unauthorized (check "
                                "the user, the password and the cipher key; "),
              2u)
        << err;
    EXPECT_GE(zr_test::count_of(caster.text(), "refused: HTTP/1.1 401 Unauthorized"), 2u)
        << caster.text();
    // The library's own error lines, forwarded with the caster's line ends shown as escapes.
    EXPECT_GE(zr_test::count_of(err,
                                "286 [NTRIP] zr_gnss_ntrip_ready fail, zr_gnss_ntrip_authenticate "
                                "filed, recv HTTP/1.1 401 Unauthorized\\r\\n\\r\\n\n"),
              2u)
        << err;
    EXPECT_EQ(err.find(password), std::string::npos);
}

TEST(tools_command_line, bad_command_lines_get_a_clear_message_and_a_non_zero_exit) {
    const std::string dir = zr_test::scratch_dir("command_lines");
    const struct {
        std::vector<std::string> args;
        const char *message;
        bool with_password;
    } rows[] = {
        {{client_path, "ntrip://tester:" + password + "@127.0.0.1:2101/TEST", "--position",
          position},
         "the caster address holds a password",
         false},
        {{client_path, "ntrip://tester@127.0.0.1:2101/TEST", "--position", position, "--password",
          password},
         "a password is never taken as an argument",
         false},
        // A mistyped option is never repeated: it may hold the password.
        {{client_path, "ntrip://tester@127.0.0.1:2101/TEST", "--position", position,
          "-p" + password},
         "unknown option (argument 4)",
         true},
        {{caster_path, "--port", "0", "-p" + password}, "unknown option (argument 3)", false},
        {{caster_path, "--port", "0", "stray"}, "unexpected argument (argument 3)", false},
        {{client_path, "ntrip://tester@[::1]:2101/TEST", "--position", position},
         "is an IPv6 address, and the library connects over IPv4 only",
         true},
        {{client_path, "--host", "::1", "--mount", "TEST", "--user", "tester", "--position",
          position},
         "is an IPv6 address",
         true},
        {{client_path, "ntrip://tester@[::1/TEST", "--position", position},
         "'[' without its ']'",
         true},
        {{client_path, "ntrip://te%2ster@127.0.0.1/TEST", "--position", position},
         "without two hex digits",
         true},
        {{client_path, "ntrip://te%3Aster@127.0.0.1/TEST", "--position", position},
         "any character but ':'",
         true},
        {{client_path, "ntrip://tester@127.0.0.1/TEST", "--position", position, "--status-interval",
          "0"},
         "--status-interval wants seconds",
         true},
        {{caster_path, "--user", "te:ster"}, "any character but ':'", false},
        {{caster_path, "--output", "-", "--refuse", "1"}, "--output serves no client", false},
        {{caster_path, "--answer", "ICY 200 OK\r\nX: 1"}, "--answer wants one line", false},
        {{client_path, "ntrip://tester@127.0.0.1:2101", "--position", position},
         "names no mount point",
         true},
        {{client_path, "ntrip://tester@127.0.0.1:99999/TEST", "--position", position},
         "port in the caster address",
         true},
        {{client_path, "http://tester@127.0.0.1/TEST", "--position", position},
         "must look like ntrip://",
         true},
        {{client_path, "--host", "127.0.0.1", "--mount", "TEST", "--position", position},
         "no user",
         true},
        {{client_path, "ntrip://tester@127.0.0.1/TEST", "--position", "91,0,0"},
         "within the earth's ranges",
         true},
        {{client_path, "ntrip://tester@127.0.0.1/TEST", "--position", "1,2"},
         "--position wants LAT,LON,HEIGHT",
         true},
        {{client_path, "ntrip://tester@127.0.0.1/TEST", "--position"},
         "--position needs a value",
         true},
        {{client_path, "ntrip://tester@127.0.0.1/TEST"}, "no position", true},
        {{client_path, "ntrip://tester@127.0.0.1/TEST", "--position", position, "--nmea", "-"},
         "either --position or --nmea",
         true},
        {{client_path, "ntrip://tester@127.0.0.1/TEST", "--position", position, "--interval", "0"},
         "--interval wants seconds",
         true},
        {{client_path, "ntrip://tester@127.0.0.1/TEST", "--position", position, "--log-level",
          "loud"},
         "--log-level wants",
         true},
        {{client_path, "ntrip://tester@127.0.0.1/TEST", "--position", position, "--device-id",
          "a\r\nX-Injected: 1"},
         "no control characters",
         true},
        {{client_path, "ntrip://tester@127.0.0.1/TEST", "--position", position, "--mount",
          std::string(32, 'm')},
         "longer than 31",
         true},
        {{client_path, "ntrip://tester@127.0.0.1/TEST", "--position", position},
         "no password",
         false},
        {{client_path, "ntrip://tester@127.0.0.1/TEST", "--position", position, "--password-file",
          "/nonexistent/pw"},
         "cannot read /nonexistent/pw",
         false},
        {{caster_path, "--password", password}, "a password is never taken as an argument", false},
        {{caster_path, "--rate", "100"}, "--rate applies to --file", false},
        {{caster_path, "--port", "70000"}, "--port wants a number", false},
        {{caster_path, "--password-file", "/nonexistent/pw"},
         "--password-file needs --user",
         false},
        {{caster_path, "--user", "tester"}, "--user needs the password", false},
        {{caster_path, "--file", "/nonexistent/data.rtcm3"},
         "cannot read /nonexistent/data.rtcm3",
         false},
        {{caster_path, "--refuse", "some"}, "--refuse wants", false},
        // One of each: a second would quietly replace the first.
        {{caster_path, "--user", "alice", "--password-file", dir + "/pw", "--user", "bob"},
         "--user is given twice",
         false},
        {{caster_path, "--mount", "A", "--mount=B"}, "--mount is given twice", false},
        {{caster_path, "--generate", "--file", dir + "/pw"},
         "--generate and --file contradict",
         false},
        // The client's options once each too, and numbers in decimal only.
        {{client_path, "ntrip://tester@127.0.0.1/TEST", "--position", position, "--position",
          "1,2,3"},
         "--position is given twice",
         true},
        {{client_path, "ntrip://tester@127.0.0.1/TEST", "--position", position, "-o", dir + "/a",
          "--output=" + dir + "/b"},
         "--output is given twice",
         true},
        {{client_path, "ntrip://tester@127.0.0.1/TEST", "--position", position, "-o", dir + "/a",
          "-o", dir + "/b"},
         "--output is given twice",
         true},
        {{client_path, "ntrip://tester@127.0.0.1/TEST", "--position", position, "--log-level", "2"},
         "--log-level wants info, error or off",
         true},
        {{client_path, "ntrip://tester@127.0.0.1/TEST", "--position", "0x10,11,0"},
         "--position wants LAT,LON,HEIGHT",
         true},
        {{client_path, "ntrip://tester@127.0.0.1/TEST", "--position", "48.1, 11.5,520"},
         "--position wants LAT,LON,HEIGHT",
         true},
        {{client_path, "ntrip://tester@127.0.0.1/TEST", "--position", position, "--duration",
          "0x10"},
         "--duration wants seconds",
         true},
        // An NMEA log given as the RTCM 3 file.
        {{caster_path, "--file", dir + "/receiver.nmea"}, "holds no RTCM 3 frame", false},
        {{client_path, "ntrip://tester@127.0.0.1/TEST", "--position", position, "--baud", "12345"},
         "--baud wants a terminal speed",
         true},
        // A speed means nothing to a file: the user meant a serial port.
        {{client_path, "ntrip://tester@127.0.0.1:1/TEST", "--position", position, "--baud",
          "115200", "-o", dir + "/not-a-terminal"},
         "--baud and --rtscts apply to a terminal device",
         true},
    };
    zr_test::write_text(dir + "/pw", password + "\n");
    zr_test::write_text(dir + "/receiver.nmea",
                        "$GPGGA,115739.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*6C\r\n");
    int n = 0;
    for (const auto &r : rows) {
        const std::string base = dir + "/" + std::to_string(n++);
        std::map<std::string, std::string> env;
        if (r.with_password) env["ZRNTRIP_PASSWORD"] = password;
        process p(r.args, base + ".out", base + ".err", env);
        const int code = p.wait(10s);
        const std::string err = p.err();
        EXPECT_EQ(code, 2) << r.args[1] << ": " << err;
        EXPECT_NE(err.find(r.message), std::string::npos)
            << "wanted \"" << r.message << "\", got: " << err;
        EXPECT_NE(err.find("--help"), std::string::npos) << err;
        EXPECT_EQ(err.find(password), std::string::npos) << "the password shows in: " << err;
        EXPECT_EQ(p.out(), "");
    }
    // --version of each tool names the library's version.
    for (const std::string &tool : {client_path, caster_path}) {
        process version({tool, "--version"}, dir + "/version.out", dir + "/version.err");
        EXPECT_EQ(version.wait(10s), 0) << tool << ": " << version.err();
        EXPECT_NE(version.out().find("(libzrntrip zrntrip_"), std::string::npos)
            << tool << ": " << version.out();
    }
    // --help answers 0 and lists the exit codes; the caster's names what an operator sets.
    process help({client_path, "--help"}, dir + "/help.out", dir + "/help.err");
    EXPECT_EQ(help.wait(10s), 0);
    EXPECT_NE(help.out().find("Exit codes"), std::string::npos);
    EXPECT_NE(help.out().find("6  with --duration"), std::string::npos) << help.out();
    process caster_help({caster_path, "--help"}, dir + "/help.out", dir + "/help.err");
    EXPECT_EQ(caster_help.wait(10s), 0);
    for (const char *piece :
         {"Exit codes", "SIGHUP", "--max-clients N", "--max-per-address N", "examples/systemd/"})
        EXPECT_NE(caster_help.out().find(piece), std::string::npos) << piece;
}

}  // namespace
