// A terminal device (a receiver's serial port, a pseudo-terminal) as the corrections' output
// or the NMEA input: set raw for the run (no line discipline: no echo, no CR inserted before
// a line feed, no special characters, 8N1, no flow control unless asked) and given back its
// own settings at the end. A device left in its default cooked mode rewrites the bytes of
// RTCM 3 frames on their way to the receiver.
#pragma once

#include <termios.h>

#include <string>

namespace zr_tools {

// "9600" .. "4000000" as the terminal speed constant; false for a rate the system has none for.
bool baud_of(long rate, speed_t &speed);

class serial_line {
  public:
    serial_line() = default;
    serial_line(const serial_line &) = delete;
    serial_line &operator=(const serial_line &) = delete;
    ~serial_line() { restore(); }

    // Sets the terminal on fd raw (at the speed when baud > 0, else at the one it has), with
    // RTS/CTS flow control when rtscts. Keeps fd's settings for restore. False with the
    // reason when the device takes no such settings.
    bool set_raw(int fd, long baud, bool rtscts, std::string &reason);
    // Gives the device back the settings it had; once.
    void restore();
    bool active() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
    termios saved_{};
};

}  // namespace zr_tools
