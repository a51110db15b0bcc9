/*
 * Fetches a password or a 16-byte key from the first line of a file, or a password from the
 * terminal, and overwrites secrets in memory. Both file readers go through read_line and add their
 * own check of the length. The caller owns what it receives and has to call wipe on it when done.
 */
#include "tools/common/secrets.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zr_tools {

namespace {

constexpr size_t secret_limit = 4096;

bool read_line(const std::string &path, std::string &line, std::string &reason) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        reason = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    line.clear();
    int c = 0;
    while ((c = std::fgetc(f)) != EOF && c != '\n' && line.size() < secret_limit)
        line.push_back(static_cast<char>(c));
    std::fclose(f);
    // Files with CRLF ends would otherwise leave a '\r' in the secret, and a 16-character key
    // would count as 17.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

}  // namespace

bool read_secret_file(const std::string &path, std::string &secret, std::string &reason) {
    if (!read_line(path, secret, reason)) return false;
    if (secret.empty()) {
        reason = path + " holds no password on its first line";
        return false;
    }
    return true;
}

bool read_key_file(const std::string &path, uint8_t key[16], std::string &reason) {
    std::string line;
    if (!read_line(path, line, reason)) return false;
    if (line.size() != 16) {
        // The message gives the length only, never the characters, since they may be most of a
        // key.
        reason = path + " must hold exactly 16 characters (the cipher key), found " +
                 std::to_string(line.size());
        wipe(line);
        return false;
    }
    std::memcpy(key, line.data(), 16);
    wipe(line);
    return true;
}

bool prompt_secret(const char *prompt, std::string &secret) {
    // The terminal is opened by name, so the prompt also works when standard input or output is
    // redirected.
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    termios saved{};
    const bool have_termios = tcgetattr(fd, &saved) == 0;
    if (have_termios) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH also discards input typed before the prompt, which would otherwise become part
        // of the secret.
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    const ssize_t ignored = write(fd, prompt, std::strlen(prompt));
    (void)ignored;
    secret.clear();
    char c = 0;
    while (read(fd, &c, 1) == 1 && c != '\n' && secret.size() < secret_limit) secret.push_back(c);
    if (!secret.empty() && secret.back() == '\r') secret.pop_back();
    if (have_termios) tcsetattr(fd, TCSAFLUSH, &saved);
    const ssize_t ignored2 = write(fd, "\n", 1);
    (void)ignored2;
    close(fd);
    // An empty entry also answers true, so the caller has to check secret itself.
    return true;
}

void scrub_environment(const char *name) {
    char *value = std::getenv(name);
    // The overwrite has to come first: after unsetenv, getenv no longer finds the value.
    if (value) wipe(value, std::strlen(value));
    unsetenv(name);
}

void wipe(void *data, size_t size) {
    // volatile makes every store count, even though nothing reads the memory afterwards.
    volatile unsigned char *p = static_cast<volatile unsigned char *>(data);
    for (size_t i = 0; i < size; ++i) p[i] = 0;
}

void wipe(std::string &text) {
    // clear sets the size to 0, so wiping after it would cover no bytes.
    wipe(text.data(), text.size());
    text.clear();
}

}  // namespace zr_tools
