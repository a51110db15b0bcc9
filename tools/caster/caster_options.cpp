#include "tools/caster/caster_options.h"

#include <set>

#include "tools/common/options.h"

namespace zr_tools {

namespace {

// Options whose value goes into a string field as it stands, each paired with a pointer to that
// member. take_text_option walks this table, so another option of this kind needs a row here and
// no branch in the loop. Rules on the content, such as those for --user and --answer, are applied
// after the loop.
const text_option<caster_options> text_options[] = {
    {"--bind", &caster_options::bind},         {"--mount", &caster_options::mountpoint},
    {"--user", &caster_options::user},         {"--password-file", &caster_options::password_file},
    {"--key-file", &caster_options::key_file}, {"--file", &caster_options::file},
    {"--log", &caster_options::log},           {"--output", &caster_options::output},
    {"--answer", &caster_options::answer},
};

// Accepts 0 to 1e7 seconds, about 115 days. Zero is a valid time here, so a caller that needs more
// adds its own lower bound, as --idle-timeout does with 0.1. A NaN fails the comparisons too.
bool parse_seconds(const std::string &text, double &out) {
    return parse_number(text, out) && out >= 0 && out <= 1e7;
}

}  // namespace

std::string parse_caster_options(int argc, char **argv, caster_options &o) {
    arg_cursor args(argc, argv);
    std::string v;
    // Each option once: a second --user or --mount would otherwise quietly replace the first.
    std::set<std::string> seen;
    while (!args.done()) {
        int64_t n = 0;
        const std::string arg = args.current();
        const std::string name = arg.substr(0, arg.find('='));
        if (name.rfind("--", 0) == 0 && name != "--help" && name != "--version" &&
            !seen.insert(name).second)
            return name + " is given twice: give it once (one user, one mount point, one source)";
        if (args.flag("--help") || args.flag("-h")) {
            o.help = true;
        } else if (args.flag("--version")) {
            o.version = true;
        } else if (args.value("--password", v)) {
            return "a password is never taken as an argument (it would show in the process "
                   "list): use --password-file FILE or the ZRNTRIP_PASSWORD environment variable";
        } else if (args.value("--port", v)) {
            if (!parse_integer(v, 0, 65535, n)) return "--port wants a number from 0 to 65535";
            o.port = static_cast<long>(n);
        } else if (take_text_option(args, text_options, o)) {
        } else if (args.flag("--generate")) {
            o.generate = true;
        } else if (args.value("--rate", v)) {
            if (!parse_number(v, o.rate) || o.rate < 1 || o.rate > 1e8)
                return "--rate wants bytes a second, from 1";
        } else if (args.flag("--plain")) {
            o.plain = true;
        } else if (args.flag("--plain-password")) {
            o.plain_password = true;
        } else if (args.flag("--loop")) {
            o.loop = true;
        } else if (args.value("--station", v)) {
            if (!parse_lat_lon_height(v, o.station.latitude_deg, o.station.longitude_deg,
                                      o.station.height_m))
                return "--station wants LAT,LON,HEIGHT in degrees and metres, e.g. "
                       "48.1372,11.5756,520";
        } else if (args.value("--silence-after", v)) {
            if (!parse_seconds(v, o.silence_after)) return "--silence-after wants seconds";
        } else if (args.value("--close-mid-frame", v)) {
            if (!parse_seconds(v, o.close_mid_frame)) return "--close-mid-frame wants seconds";
        } else if (args.value("--faulty", v)) {
            if (!parse_integer(v, 0, 1000000, n)) return "--faulty wants a count of clients";
            o.faulty = static_cast<long>(n);
        } else if (args.value("--refuse", v)) {
            if (v == "all") o.refuse = -1;
            else if (parse_integer(v, 0, 1000000, n)) o.refuse = static_cast<long>(n);
            else return "--refuse wants a count of logins or all";
        } else if (args.value("--max-clients", v)) {
            if (!parse_integer(v, 1, 10000, n)) return "--max-clients wants a count from 1";
            o.max_clients = static_cast<long>(n);
        } else if (args.value("--max-per-address", v)) {
            if (!parse_integer(v, 1, 10000, n)) return "--max-per-address wants a count from 1";
            o.max_per_address = static_cast<long>(n);
        } else if (args.value("--churn-lines", v)) {
            if (!parse_integer(v, 0, 1000000, n))
                return "--churn-lines wants a count (0: every connection logged)";
            o.churn_lines = static_cast<long>(n);
        } else if (args.value("--idle-timeout", v)) {
            if (!parse_seconds(v, o.idle_timeout) || o.idle_timeout < 0.1)
                return "--idle-timeout wants seconds, from 0.1";
        } else if (args.value("--duration", v)) {
            if (!parse_seconds(v, o.duration)) return "--duration wants seconds (0: no end)";
        } else if (!args.error().empty()) {
            break;
        } else {
            // The argument is not repeated: a mistyped option may hold a secret.
            return unknown_argument(args);
        }
        if (!args.error().empty()) return args.error();
    }
    if (!args.error().empty()) return args.error();
    if (o.help || o.version) return "";
    if (o.generate && !o.file.empty())
        return "--generate and --file contradict: serve the generated stream or the file";
    for (char c : o.answer)
        if (static_cast<unsigned char>(c) < 0x20) return "--answer wants one line of text";
    if (o.plain_password && o.user.empty()) return "--plain-password needs --user";
    if (o.user.find(':') != std::string::npos)
        return "the user name may hold any character but ':' (it ends the user in the "
               "credential)";
    if (!o.output.empty() && (o.silence_after >= 0 || o.close_mid_frame >= 0 || o.refuse != 0 ||
                              !o.user.empty() || !o.mountpoint.empty()))
        return "--output serves no client: the faults, --mount and --user apply to served "
               "clients only";
    if (!o.password_file.empty() && o.user.empty())
        return "--password-file needs --user (the credential the caster accepts)";
    if (o.rate > 0 && o.file.empty()) return "--rate applies to --file";
    if (o.loop && o.file.empty()) return "--loop applies to --file";
    return "";
}

// The defaults in parentheses are plain text, not taken from caster_options, so a changed default
// must be changed here too. The raw string ends at the first closing parenthesis followed directly
// by a double quote, so the text must not contain that pair.
const char *caster_usage() {
    return R"(Usage: zrntrip-caster [options]

An NTRIP caster for offline tests of libzrntrip clients: it accepts the library's login,
records each client's request and position reports, and serves RTCM 3 data in encrypted
frames, to several clients at once.

  --port PORT            port to listen on (2101; 0 lets the system pick one)
  --bind ADDRESS         address to listen on (127.0.0.1)
  --mount NAME           the mount point served (any when left out); others get 404
  --user NAME            with the password, the only credential accepted (others get 401);
                         without --user every credential is accepted; the name may hold
                         any character but ':'
  --password-file FILE   the password on the file's first line (or ZRNTRIP_PASSWORD)
  --key-file FILE        the 16-character cipher key, when not the one the library was
                         built with (the CMake setting -DZRNTRIP_CIPHER_KEY=..., not an
                         environment variable)

Data (the generated stream when no file is given)
  --generate             1005 and MSM4 (GPS, Galileo, BeiDou) for simulated satellites,
                         one epoch a second
  --station LAT,LON,H    the generated station's position (48.1372,11.5756,520)
  --file FILE            an RTCM 3 file, one epoch a second (its own pace)
  --rate BYTES           the file at this many bytes a second instead
  --loop                 start the file over at its end (otherwise the caster then stays
                         silent)

Faults
  --silence-after S      after S seconds of streaming, send nothing more (the connection
                         stays open)
  --close-mid-frame S    after S seconds of streaming, send half a frame and close
  --refuse N|all         answer the first N logins (or all) with 503
  --faulty N             --silence-after and --close-mid-frame hit only the first N
                         clients served (all when left out)

Casters of other protocols (what the client says about them)
  --plain                serve the RTCM 3 bytes as they are, not in encrypted frames
  --answer TEXT          accept a login with this line (e.g. "HTTP/1.1 200 OK") instead of
                         ICY 200 OK
  --plain-password       check the password as the credential's plain text (the library
                         sends it encrypted, so its logins get 401)

  --idle-timeout S       close a client that sends no whole line for S seconds (30): a
                         logged-in client reports its position about once a second
  --max-clients N        clients served at once (64); more are answered 503
  --max-per-address N    clients served at once from one address (16); more get 503
  --churn-lines N        of the connections of one address that end before their request
                         (or are turned away at a limit), the first N in each 10 s are
                         logged one by one (5), the others counted in one line for the 10 s,
                         so that a client connecting and closing in a loop cannot fill the
                         disk; 0 logs every one
  --log FILE             the log (standard error), created readable by its owner only: it
                         holds users and positions. Requests, position reports, why a login
                         was refused, what each client was served; lines that are not
                         position reports only the first few per client, then counted.
                         SIGHUP reopens it (after logrotate has moved it away)
  --output FILE|-        write the encrypted stream the caster would serve (the frames, in
                         order and at their pace) to FILE or standard output instead of
                         listening, to feed another caster or keep it; SIGHUP
                         reopens the log and the stream goes on, SIGTERM ends it (0)
                         after the frame under way
  --duration S           end after S seconds (0: run until Ctrl-C or SIGTERM)
  -h, --help, --version

Each option is given once; the caster refuses a repeated or contradicting one.

Frames carry whole 16-byte blocks: each epoch (of the generated stream or of a file) is
zero-filled, so that its frames go out at once (RTCM 3 readers skip bytes between frames); at
--rate, bytes that do not fill a block wait for the next ones, and the caster's end sends
them zero-filled, never a frame cut.

As a service: run it under systemd with the unit of examples/systemd/, the password in a file
readable by the service alone (--password-file), --log and SIGHUP for logrotate.

Exit codes
  0  stopped by SIGINT, SIGTERM or --duration (each session closed and logged)
  1  cannot listen (the address or port taken), or cannot write the log or --output
  2  bad command line, no password for --user, a --file that cannot be read or holds no
     RTCM 3 frame
)";
}

}  // namespace zr_tools
