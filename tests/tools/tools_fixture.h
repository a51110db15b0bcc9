// What the tool tests share: the tools' paths, a caster process on a free loopback port with
// its log, and readers of the tools' output.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "process.h"

namespace zr_tools_test {

using namespace std::chrono_literals;
using zr_test::process;

inline const std::string client_path = ZR_TOOLS_CLIENT;
inline const std::string caster_path = ZR_TOOLS_CASTER;
inline const std::string password = "Tr1cky-pa55word";
inline const std::string position = "48.1372,11.5756,520";

// A caster on a loopback port (a free one unless port is given), mount point TEST, user
// "tester" with the password unless with_user is false (then any credential), its log in
// dir/caster.log (name: a caster of its own in the same folder).
struct caster_run {
    caster_run(const std::string &dir, std::vector<std::string> args, bool with_user = true,
               const std::string &fixed_port = "0", const std::string &name = "caster")
        : log(dir + "/" + name + ".log") {
        std::vector<std::string> argv = {caster_path, "--port", fixed_port,   "--mount", "TEST",
                                         "--log",     log,      "--duration", "40"};
        if (with_user) {
            zr_test::write_text(dir + "/caster-password", password + "\n");
            argv.insert(argv.end(),
                        {"--user", "tester", "--password-file", dir + "/caster-password"});
        }
        argv.insert(argv.end(), args.begin(), args.end());
        proc =
            std::make_unique<process>(argv, dir + "/" + name + ".out", dir + "/" + name + ".err");
        if (zr_test::wait_for_text(log, "listening on 127.0.0.1:", 10s))
            port = zr_test::number_after(zr_test::read_text(log), "listening on 127.0.0.1:");
    }
    ~caster_run() { stop(); }
    void stop() {
        proc->signal(SIGTERM);
        proc->wait(10s);
    }
    std::string address() const { return "ntrip://tester@127.0.0.1:" + port + "/TEST"; }
    std::string text() const { return zr_test::read_text(log); }

    std::string log;
    std::string port;
    std::unique_ptr<process> proc;
};

// The first line of text that holds piece.
inline std::string line_with(const std::string &text, const std::string &piece) {
    const std::vector<std::string> lines = zr_test::lines_with(text, piece);
    return lines.empty() ? "" : lines.front();
}

// The count in front of " reconnections" in the client's summary.
inline std::string reconnections_of(const std::string &err) {
    const std::string line = line_with(err, " reconnections");
    const size_t end = line.find(" reconnections");
    size_t begin = end;
    while (begin > 0 && line[begin - 1] >= '0' && line[begin - 1] <= '9') --begin;
    return line.substr(begin, end - begin);
}

inline std::string proc_file(pid_t pid, const char *name) {
    std::string text = zr_test::read_text("/proc/" + std::to_string(pid) + "/" + name);
    for (char &c : text)
        if (c == '\0') c = ' ';
    return text;
}

}  // namespace zr_tools_test
