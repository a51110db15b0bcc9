// The command line of zrntrip-client.
#pragma once

#include <string>

namespace zr_tools {

struct client_options {
    std::string host;
    long port = 2101;
    std::string mountpoint;
    std::string user;
    std::string password_file;  // the password: this file, ZRNTRIP_PASSWORD or a prompt
    std::string key_file;       // the cipher key, when not the build's
    std::string device_id = "zrntrip-client";
    std::string device_type = "command-line";
    long interval = 1;  // Broadcast-Interval, seconds
    bool have_position = false;
    double latitude = 0, longitude = 0, height = 0;
    std::string nmea;            // file of NMEA sentences, "-" for standard input
    std::string output;          // file for the corrections, "-" for standard output
    long baud = 0;               // the speed of a terminal device (output or NMEA); 0: its own
    bool rtscts = false;         // RTS/CTS flow control on a terminal device
    long log_level = 4;          // 1 information .. 3 errors; 4 forwards nothing
    double duration = 0;         // seconds; 0 runs until interrupted
    double status_interval = 0;  // seconds between status lines in the history; 0: none
    bool help = false;
    bool version = false;
};

// Exit codes, also listed by --help and the README. The numbers are kept.
enum client_exit {
    exit_data = 0,        // ran to the end and received corrections
    exit_failure = 1,     // the library refused to start, or the output (or NMEA device) failed
    exit_usage = 2,       // bad command line, missing password
    exit_no_data = 3,     // logged in, but not one CRC-valid RTCM 3 frame came
    exit_refused = 4,     // connected, but no login was accepted (refused or not answered)
    exit_no_connect = 5,  // never connected (the host unknown, the caster down or unreachable)
    exit_link_lost = 6,   // with --duration: corrections came, but the run ended without a link
};

// Reads the command line into options. Empty on success, otherwise the message.
std::string parse_client_options(int argc, char **argv, client_options &options);

// Splits "ntrip://[user@]host[:port]/mount" into options ("[address]" for an IPv6 host;
// the user part percent-decoded). Empty on success.
std::string parse_caster_address(const std::string &address, client_options &options);

// Decodes "%XX" escapes. False for a '%' without two hex digits after it.
bool percent_decode(const std::string &text, std::string &out);

const char *client_usage();

}  // namespace zr_tools
