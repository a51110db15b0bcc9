#include "tools/client/serial_line.h"

#include <cerrno>
#include <cstring>

namespace zr_tools {

namespace {

struct baud_rate {
    long rate;
    speed_t speed;
};

constexpr baud_rate baud_rates[] = {
    {1200, B1200},       {2400, B2400},       {4800, B4800},       {9600, B9600},
    {19200, B19200},     {38400, B38400},     {57600, B57600},     {115200, B115200},
    {230400, B230400},   {460800, B460800},   {500000, B500000},   {576000, B576000},
    {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000},
    {4000000, B4000000},
};

}  // namespace

bool baud_of(long rate, speed_t &speed) {
    for (const baud_rate &b : baud_rates) {
        if (b.rate == rate) {
            speed = b.speed;
            return true;
        }
    }
    return false;
}

bool serial_line::set_raw(int fd, long baud, bool rtscts, std::string &reason) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        reason = std::string("cannot read its terminal settings: ") + std::strerror(errno);
        return false;
    }
    const termios before = t;
    cfmakeraw(&t);
    // 8N1, the receiver's line: eight data bits, no parity, one stop bit; the modem lines
    // are not waited for (CLOCAL), the device reads (CREAD).
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    if (rtscts) t.c_cflag |= CRTSCTS;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // A read answers as soon as one byte is there.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (baud > 0) {
        speed_t speed = B0;
        if (!baud_of(baud, speed)) {
            reason = "no such terminal speed: " + std::to_string(baud);
            return false;
        }
        if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0) {
            reason = std::string("cannot set its speed: ") + std::strerror(errno);
            return false;
        }
    }
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        reason = std::string("cannot set it raw: ") + std::strerror(errno);
        return false;
    }
    // tcsetattr succeeds when any one of the changes took: read them back.
    termios now{};
    if (tcgetattr(fd, &now) != 0 || (now.c_lflag & (ICANON | ECHO | ISIG)) != 0 ||
        (now.c_oflag & OPOST) != 0 || (now.c_cflag & CSIZE) != CS8 ||
        (baud > 0 && cfgetospeed(&now) != cfgetospeed(&t))) {
        tcsetattr(fd, TCSANOW, &before);
        reason = "the device does not take raw 8N1 settings" +
                 std::string(baud > 0 ? " at that speed" : "");
        return false;
    }
    fd_ = fd;
    saved_ = before;
    return true;
}

void serial_line::restore() {
    if (fd_ < 0) return;
    // No tcdrain first: a receiver that holds its CTS line (or a pseudo-terminal nobody
    // reads) would keep the program from ending.
    tcsetattr(fd_, TCSANOW, &saved_);
    fd_ = -1;
}

}  // namespace zr_tools
