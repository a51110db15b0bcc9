#include "tools/client/client_options.h"

#include <set>

#include "tools/client/serial_line.h"
#include "tools/common/options.h"

namespace zr_tools {

namespace {

// The library's field sizes less the terminating zero.
struct field_limit {
    const char *name;
    const std::string client_options::*field;
    size_t limit;
};

// Each field listed must be non-empty as well as fit, so a new entry also makes its field
// mandatory. The limits have to follow the arrays in ntrip_settings, because copy_field in
// main.cpp silently cuts a longer value. The password is not here: main.cpp reads and measures it
// later.
const field_limit limits[] = {
    {"host", &client_options::host, 127},
    {"mount point", &client_options::mountpoint, 31},
    {"user", &client_options::user, 31},
    {"device id", &client_options::device_id, 127},
    {"device type", &client_options::device_type, 127},
};

// Options stored as given. Those that need a range or a conversion have their own branches in
// parse_client_options; so does -o, which writes the same field as --output.
const text_option<client_options> text_options[] = {
    {"--host", &client_options::host},
    {"--mount", &client_options::mountpoint},
    {"--user", &client_options::user},
    {"--password-file", &client_options::password_file},
    {"--key-file", &client_options::key_file},
    {"--device-id", &client_options::device_id},
    {"--device-type", &client_options::device_type},
    {"--nmea", &client_options::nmea},
    {"--output", &client_options::output},
};

// The options that take one value: a second would quietly replace the first.
const char *const single_options[] = {
    "--host",
    "--mount",
    "--user",
    "--password-file",
    "--key-file",
    "--device-id",
    "--device-type",
    "--nmea",
    "--output",
    "--port",
    "--interval",
    "--position",
    "--status-interval",
    "--baud",
    "--rtscts",
    "--log-level",
    "--duration",
};

// "NAME is given twice" when the current argument repeats one of single_options (-o is
// --output), empty otherwise. Only known names are said: a mistyped one may hold a password.
std::string repeated_option(const arg_cursor &args, std::set<std::string> &seen) {
    const std::string arg = args.current();
    std::string name = arg.substr(0, arg.find('='));
    if (name == "-o") name = "--output";
    for (const char *known : single_options)
        if (name == known && !seen.insert(name).second)
            return name + " is given twice: give it once (one position, one output, one value " +
                   "of each option)";
    return "";
}

// The unsigned char matters: where char is signed, a UTF-8 byte such as 0xC3 would be negative,
// compare below 0x21 and be refused. As written, bytes from 0x80 up pass, here and in has_control.
bool has_control_or_space(const std::string &text) {
    for (unsigned char c : text)
        if (c < 0x21 || c == 0x7F) return true;
    return false;
}

bool has_control(const std::string &text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "[::1]" (the form of an IPv6 address in an address or --host) or a bare IPv6 address.
bool is_ipv6_literal(const std::string &host) {
    return host.find(':') != std::string::npos || (!host.empty() && host.front() == '[');
}

}  // namespace

// text and out must be different strings, since out is cleared before text is read. On failure out
// holds the part decoded so far.
bool percent_decode(const std::string &text, std::string &out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must exist: for "%20" i + 2 is 2, below the size 3; for "%2" it equals the
        // size and the escape is refused.
        if (i + 2 >= text.size()) return false;
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return false;
        out += static_cast<char>(high * 16 + low);
        // Steps over the digits, so decoded text is not decoded again: "%2541" gives "%41", not
        // "A".
        i += 2;
    }
    return true;
}

std::string parse_caster_address(const std::string &address, client_options &o) {
    const std::string scheme = "ntrip://";
    if (address.compare(0, scheme.size(), scheme) != 0)
        return "the caster address must look like ntrip://user@host:port/mount";
    std::string rest = address.substr(scheme.size());
    // The first slash ends the host part, so a '/' in the user has to be written %2F. Later
    // slashes stay in the mount point, which is not percent-decoded.
    const size_t slash = rest.find('/');
    if (slash == std::string::npos || slash + 1 >= rest.size())
        return "the caster address names no mount point (ntrip://user@host:port/mount)";
    o.mountpoint = rest.substr(slash + 1);
    std::string authority = rest.substr(0, slash);
    // The last '@' splits, so an unescaped one in the user survives: "a@b@host" gives the user
    // "a@b". Without an '@' o.user is left as it is, for --user to fill.
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        const std::string userinfo = authority.substr(0, at);
        // The message never repeats the address: it holds the password.
        if (userinfo.find(':') != std::string::npos)
            return "the caster address holds a password (user:password@host): a password on "
                   "the command line shows in the process list. Give it with --password-file, "
                   "the ZRNTRIP_PASSWORD environment variable or at the prompt";
        if (!percent_decode(userinfo, o.user))
            return "the user in the caster address has a '%' without two hex digits after it "
                   "(write a '%' as %25)";
        authority = authority.substr(at + 1);
    }
    // "[IPv6]" or "[IPv6]:port": the brackets keep the address's colons from the port's.
    std::string host_part;
    // "[::1]:2101" leaves "[::1]" in host_part and ":2101" for the port step below. The brackets
    // stay in the host, where is_ipv6_literal looks for them.
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos) return "the caster address has a '[' without its ']'";
        host_part = authority.substr(0, close + 1);
        authority = authority.substr(close + 1);
        if (!authority.empty() && authority.front() != ':')
            return "the caster address wants ':' and the port after ']'";
    }
    // A bare IPv6 address is split here too: "::1" gives port 1 and host ":", and the colon left
    // over still makes is_ipv6_literal refuse it. Without a port, o.port keeps its value: the
    // default or an earlier --port.
    const size_t colon = authority.rfind(':');
    if (colon != std::string::npos) {
        int64_t port = 0;
        if (!parse_integer(authority.substr(colon + 1), 1, 65535, port))
            return "the port in the caster address must be a number from 1 to 65535";
        o.port = static_cast<long>(port);
        authority = authority.substr(0, colon);
    }
    // With brackets, authority now holds only what stood before the port's colon, so the saved
    // host replaces it.
    if (!host_part.empty()) authority = host_part;
    if (authority.empty()) return "the caster address names no host";
    o.host = authority;
    return "";
}

std::string parse_client_options(int argc, char **argv, client_options &o) {
    arg_cursor args(argc, argv);
    std::string v;
    bool have_address = false;
    std::set<std::string> seen;
    while (!args.done()) {
        int64_t n = 0;
        if (const std::string twice = repeated_option(args, seen); !twice.empty()) return twice;
        if (args.flag("--help") || args.flag("-h")) {
            o.help = true;
        } else if (args.flag("--version")) {
            o.version = true;
        } else if (args.value("--password", v) || args.value("-p", v)) {
            return "a password is never taken as an argument (it would show in the process "
                   "list): use --password-file FILE, the ZRNTRIP_PASSWORD environment variable "
                   "or the prompt";
        } else if (take_text_option(args, text_options, o)) {
        } else if (args.value("--port", v)) {
            if (!parse_integer(v, 1, 65535, n)) return "--port wants a number from 1 to 65535";
            o.port = static_cast<long>(n);
        } else if (args.value("--interval", v)) {
            if (!parse_integer(v, 1, 3600, n)) return "--interval wants seconds from 1 to 3600";
            o.interval = static_cast<long>(n);
        } else if (args.value("--position", v)) {
            if (!parse_lat_lon_height(v, o.latitude, o.longitude, o.height))
                return "--position wants LAT,LON,HEIGHT in degrees and metres within the "
                       "earth's ranges, e.g. 48.1372,11.5756,520";
            o.have_position = true;
        } else if (args.value("--status-interval", v)) {
            if (!parse_number(v, o.status_interval) || o.status_interval < 0.1 ||
                o.status_interval > 86400)
                return "--status-interval wants seconds, from 0.1";
        } else if (args.value("--baud", v)) {
            speed_t speed = B0;
            if (!parse_integer(v, 1, 4000000, n) || !baud_of(static_cast<long>(n), speed))
                return "--baud wants a terminal speed: 1200, 2400, 4800, 9600, 19200, 38400, "
                       "57600, 115200, 230400, 460800, 921600 ... 4000000";
            o.baud = static_cast<long>(n);
        } else if (args.flag("--rtscts")) {
            o.rtscts = true;
        } else if (args.value("-o", v)) {
            o.output = v;
        } else if (args.value("--log-level", v)) {
            if (v == "info") o.log_level = 1;
            else if (v == "error") o.log_level = 3;
            else if (v == "off") o.log_level = 4;
            else if (v == "1" || v == "3" || v == "4") o.log_level = v[0] - '0';
            else return "--log-level wants info, error or off (or 1, 3, 4)";
        } else if (args.value("--duration", v)) {
            if (!parse_number(v, o.duration) || o.duration < 0 || o.duration > 1e7)
                return "--duration wants seconds (0 runs until interrupted)";
        } else if (!args.error().empty()) {
            break;
        } else if (args.current().rfind("-", 0) == 0 && args.current() != "-") {
            // Not repeated: a mistyped option ("-psecret") may hold the password.
            return unknown_argument(args);
        } else {
            if (have_address) return "only one caster address may be given";
            const std::string why = parse_caster_address(args.current(), o);
            if (!why.empty()) return why;
            have_address = true;
            args.skip();
        }
        if (!args.error().empty()) return args.error();
    }
    if (!args.error().empty()) return args.error();
    if (o.help || o.version) return "";

    if (o.host.empty()) return "no caster: give ntrip://user@host:port/mount or --host";
    if (o.mountpoint.empty()) return "no mount point: give it in the address or with --mount";
    if (o.user.empty())
        return "no user: give it in the address (ntrip://user@host...) or with --user";
    if (is_ipv6_literal(o.host))
        return "the host " + o.host +
               " is an IPv6 address, and the library connects over IPv4 "
               "only: give the caster's IPv4 address or a host name that has one";
    for (const field_limit &l : limits) {
        const std::string &value = o.*(l.field);
        if (value.empty()) return std::string("the ") + l.name + " is empty";
        if (value.size() > l.limit)
            return std::string("the ") + l.name + " is longer than " + std::to_string(l.limit) +
                   " characters";
    }
    // Text fields travel in request lines: a line end in one would start a header of its
    // own. The user travels in the Base64 credential, where only ':' (which ends it) cannot
    // stand.
    if (has_control_or_space(o.host) || has_control_or_space(o.mountpoint))
        return "the host and mount point may hold no spaces or control characters";
    if (o.user.find(':') != std::string::npos || o.user.find('\0') != std::string::npos)
        return "the user may hold any character but ':' (it ends the user in the credential) "
               "and NUL";
    if (has_control(o.device_id) || has_control(o.device_type))
        return "the device id and type may hold no control characters";
    if (o.have_position && !o.nmea.empty()) return "give either --position or --nmea, not both";
    return "";
}

// Printed by main.cpp for --help. The defaults (port 2101, interval 1, log level 4) and the exit
// codes are written out by hand, so a change in client_options.h has to be repeated here.
const char *client_usage() {
    return R"(Usage: zrntrip-client ntrip://USER@HOST[:PORT]/MOUNT [options]
       zrntrip-client --host HOST [--port PORT] --mount MOUNT --user USER [options]

Connects to an NTRIP caster through libzrntrip, reports a position about once a second and
writes the decrypted corrections to a file or standard output.

Caster and subscription
  ntrip://USER@HOST:PORT/MOUNT  the caster in one address (port 2101 when left out); an
                                address with a password in it is refused. USER may hold
                                %XX escapes (%20 a space, %40 '@'), any character but ':'.
                                An IPv6 address ([::1]) is refused: the library connects
                                over IPv4 only
  --host HOST, --port PORT, --mount MOUNT, --user USER
  --password-file FILE          the password on the file's first line; otherwise the
                                environment variable ZRNTRIP_PASSWORD, otherwise a prompt on
                                the terminal (never a command-line argument)
  --key-file FILE               the 16-character cipher key shared with the caster, when it
                                is not the one the library was built with
  --device-id TEXT              sent to the caster (zrntrip-client)
  --device-type TEXT            sent to the caster (command-line)
  --interval SECONDS            the broadcast interval asked of the caster (1); the client
                                logs in again after INTERVAL + 2 s without data

Position (one of them)
  --position LAT,LON,HEIGHT     a GGA sentence for this place, with the current UTC time,
                                every second
  --nmea FILE                   GGA sentences of a receiver's NMEA output: from a regular
                                file one a second, from standard input ("-"), a pipe or a
                                device as they come (a terminal device set raw, as for
                                --output). When a file ends, its last position goes on
                                being reported with the current time, and the client says so

Output
  -o, --output FILE             the corrections ("-": standard output, the default when it
                                is not a terminal). A FIFO is opened without blocking: until
                                its reader comes the client says it waits, and --duration
                                holds. A terminal device (a receiver's serial port) is set
                                raw for the run, 8N1, and given back its settings at the end.
                                A reader that does not read (a pipe, a FIFO, a receiver that
                                holds CTS) never holds the end: the summary counts the bytes
                                it did not take
  --baud RATE                   the speed of a terminal device given to --output or --nmea
                                (1200 .. 4000000; its own speed when left out)
  --rtscts                      RTS/CTS flow control on that device (none when left out)
  --log-level LEVEL             forward the library's log to standard error: info (1),
                                error (3), off (4, the default)
  --duration SECONDS            stop after this time (0: run until Ctrl-C or SIGTERM)
  --status-interval SECONDS     a line with the live figures every SECONDS (on a terminal
                                above the live status line)
  -h, --help, --version

Each option is given once; a repeated one is refused (exit 2).

On a terminal, standard error shows a live status line: the state, time connected, bytes,
RTCM 3 frames (each checked with its CRC-24Q), kB/s, age of the last data, reconnections and
the message types seen. Off a terminal it is a history instead: one line per event
(connected, accepted, streaming, silent, link lost, retrying, refused), each with its UTC
time stamp. A summary follows at the end, with the position reports the library sent.

Exit codes (the last line before the summary says why)
  0  ran to the end and received corrections
  1  the library refused to start, or the output (or the NMEA device) failed
  2  bad command line, or no password
  3  logged in, but not one CRC-valid RTCM 3 frame came
  4  connected, but no login was accepted: the caster refused it (user, password, mount
     point) or did not answer it
  5  never connected: the host is unknown, or the caster is down or unreachable
  6  with --duration: corrections came, but the run ended without a link (the caster
     went away and did not come back)
)";
}

}  // namespace zr_tools
