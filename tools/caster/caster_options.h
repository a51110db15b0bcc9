// The command line of zrntrip-caster.
#pragma once

#include <string>

#include "tools/common/rtcm3_generator.h"

namespace zr_tools {

struct caster_options {
    std::string bind = "127.0.0.1";
    long port = 2101;           // 0: the system picks one (the log's first line names it)
    std::string mountpoint;     // empty: every mount point is served
    std::string user;           // with a password: the only credential accepted
    std::string password_file;  // the password: this file or ZRNTRIP_PASSWORD
    std::string key_file;       // the cipher key, when not the build's
    std::string file;           // RTCM 3 file to serve; empty: the generated stream
    double rate = 0;            // bytes a second; 0: the file's own pace
    bool loop = false;
    rtcm3_station station;
    double silence_after = -1;    // seconds of streaming, then nothing more
    double close_mid_frame = -1;  // seconds of streaming, then half a frame and a close
    long refuse = 0;              // logins answered 503 first; -1: every one
    long faulty = -1;             // the faults above hit the first N served clients; -1: all
    // Casters of other protocols, for the client's diagnoses:
    bool plain = false;           // the RTCM 3 bytes as they are, no encrypted frames
    std::string answer;           // the answer to an accepted login instead of ICY 200 OK
    bool plain_password = false;  // the password compared as the credential's plain text
    double idle_timeout = 30;     // seconds a client may send no whole line before it is closed
    long max_clients = 64;        // clients served at once; more get 503
    long max_per_address = 16;    // of them from one address; more get 503
    long churn_lines = 5;         // early ends of one address logged per window; 0: every one
    std::string log;              // the log; empty: standard error
    std::string output;           // the encrypted stream to this file ("-": standard
                                  // output) instead of listening
    double duration = 0;          // seconds until the caster ends by itself; 0: never
    bool generate = false;        // --generate was given
    bool help = false;
    bool version = false;
};

// Exit codes, also listed by --help and the README. The numbers are kept.
enum caster_exit {
    caster_exit_ok = 0,       // stopped by SIGINT, SIGTERM or --duration
    caster_exit_failure = 1,  // cannot listen, or cannot write the log or --output
    caster_exit_usage = 2,    // bad command line, no password, a --file that is no RTCM 3
};

// Empty on success, otherwise the message.
std::string parse_caster_options(int argc, char **argv, caster_options &options);

const char *caster_usage();

}  // namespace zr_tools
