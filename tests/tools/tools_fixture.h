// What the tool tests share: the tools' paths, a caster process on a free loopback port with
// its log, and readers of the tools' output.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "build_key.h"
#include "process.h"
#include "rtcm3_reference.h"
#include "zr_cipher.h"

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

// A plain TCP peer of the caster: connects on loopback, sends, reads with a bound.
class peer {
  public:
    explicit peer(const std::string &port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~peer() {
        if (fd_ >= 0) ::close(fd_);
    }
    peer(const peer &) = delete;
    peer &operator=(const peer &) = delete;
    bool connected() const { return fd_ >= 0; }
    bool send_text(const std::string &text) {
        return fd_ >= 0 && ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) ==
                               static_cast<ssize_t>(text.size());
    }
    // What arrives until count bytes came, the peer closed or the limit passed; closed()
    // tells whether the end was the caster's close.
    std::string read(size_t count, std::chrono::milliseconds limit) {
        std::string got;
        const auto until = std::chrono::steady_clock::now() + limit;
        while (fd_ >= 0 && got.size() < count && std::chrono::steady_clock::now() < until) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char chunk[512];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) {
                closed_ = true;
                break;
            }
            got.append(chunk, static_cast<size_t>(n));
        }
        return got;
    }
    bool closed() const { return closed_; }
    // Sends no more (the caster reads the end of the stream once it has read the rest).
    void finish_sending() {
        if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
    }

  private:
    int fd_ = -1;
    bool closed_ = false;
};

inline const std::string login = "GET /TEST HTTP/1.1\r\nUser-Agent: test\r\n\r\n";

// The frames "N", "K", length, AES-128-CBC payload (key and IV the build's key), decrypted
// and joined; false when the bytes are not whole frames.
inline bool decrypt_frames(const zr_test::bytes &stream, zr_test::bytes &plain, size_t &frames) {
    const std::array<uint8_t, 16> key = zr_test::build_key();
    plain.clear();
    frames = 0;
    for (size_t at = 0; at < stream.size();) {
        if (stream.size() - at < 4 || stream[at] != 'N' || stream[at + 1] != 'K') return false;
        const size_t size = static_cast<size_t>(stream[at + 2]) << 8 | stream[at + 3];
        if (size == 0 || size % 16 != 0 || stream.size() - at - 4 < size) return false;
        zr_test::bytes payload(stream.begin() + static_cast<long>(at + 4),
                               stream.begin() + static_cast<long>(at + 4 + size));
        AES_cipher_ctx ctx;
        AES_init_ctx_iv(&ctx, key.data(), key.data());
        AES_CBC_decrypt_buffer(&ctx, payload.data(), static_cast<uint32_t>(payload.size()));
        plain.insert(plain.end(), payload.begin(), payload.end());
        at += 4 + size;
        ++frames;
    }
    return true;
}

}  // namespace zr_tools_test
