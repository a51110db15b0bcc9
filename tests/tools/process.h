// The tools as real processes: started with their arguments and environment, without a
// controlling terminal, their output in files, every wait bounded.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "target_exec.h"

extern char **environ;

namespace zr_test {

inline std::string read_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_text(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A folder of its own for each test, under the build tree.
inline std::string scratch_dir(const std::string &name) {
    const std::string dir = std::string(ZR_TOOLS_SCRATCH_DIR) + "/" + name;
    const std::string command = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "cannot make " << dir;
    return dir;
}

class process {
  public:
    // env: variables set on top of this process's environment (ZRNTRIP_PASSWORD is never
    // inherited). stdin_path: the program's standard input (/dev/null when empty).
    process(std::vector<std::string> argv, const std::string &out_path, const std::string &err_path,
            std::map<std::string, std::string> env = {}, const std::string &stdin_path = "")
        : out_path_(out_path), err_path_(err_path) {
        argv = target_command(std::move(argv));
        std::vector<std::string> environment;
        for (char **e = environ; *e; ++e)
            if (std::string(*e).rfind("ZRNTRIP_PASSWORD=", 0) != 0) environment.emplace_back(*e);
        for (const auto &[k, v] : env) environment.push_back(k + "=" + v);
        std::vector<char *> args, envp;
        for (std::string &a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        for (std::string &e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(
            &actions, 0, stdin_path.empty() ? "/dev/null" : stdin_path.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);  // no terminal to ask on
        if (posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    ~process() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    process(const process &) = delete;
    process &operator=(const process &) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }

    // The exit code, or -1 when the limit passed first (the process is then killed) or
    // it ended by a signal.
    int wait(std::chrono::milliseconds limit) {
        if (pid_ <= 0) return -1;
        const auto until = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= until) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                ended_ = true;
                status_ = status;
                ADD_FAILURE() << "process " << pid_ << " did not end in time";
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ended_ = true;
        status_ = status;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The wait status (as waitpid gives it) once wait has returned.
    int status() const { return status_; }
    void signal(int number) const {
        if (pid_ > 0 && !ended_) kill(pid_, number);
    }
    std::string out() const { return read_text(out_path_); }
    std::string err() const { return read_text(err_path_); }

  private:
    std::string out_path_, err_path_;
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
};

// The lines of a text, without their line ends.
inline std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The lines that hold piece.
inline std::vector<std::string> lines_with(const std::string &text, const std::string &piece) {
    std::vector<std::string> out;
    for (const std::string &line : lines_of(text))
        if (line.find(piece) != std::string::npos) out.push_back(line);
    return out;
}

inline size_t count_of(const std::string &text, const std::string &piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// What follows prefix in text: the digits (number_after), everything up to a blank
// (word_after) or up to the line end (rest_after); empty when prefix is not there.
inline std::string taken_after(const std::string &text, const std::string &prefix,
                               const char *stop_at, bool digits) {
    const size_t at = text.find(prefix);
    if (at == std::string::npos) return "";
    std::string out;
    for (size_t i = at + prefix.size(); i < text.size(); ++i) {
        const char c = text[i];
        if (std::strchr(stop_at, c) || (digits && (c < '0' || c > '9'))) break;
        out += c;
    }
    return out;
}
inline std::string number_after(const std::string &text, const std::string &prefix) {
    return taken_after(text, prefix, "", true);
}
inline std::string word_after(const std::string &text, const std::string &prefix) {
    return taken_after(text, prefix, " \r\n", false);
}
inline std::string rest_after(const std::string &text, const std::string &prefix) {
    return taken_after(text, prefix, "\r\n", false);
}

// Waits until the file holds piece count times; false when the limit passed first.
inline bool wait_for_text(const std::string &path, const std::string &piece,
                          std::chrono::milliseconds limit, size_t count = 1) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (count_of(read_text(path), piece) >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace zr_test
