// zrntrip-caster: an NTRIP caster for offline tests of libzrntrip clients.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "key_default.h"
#include "tools/caster/caster_options.h"
#include "tools/caster/server.h"
#include "tools/common/secrets.h"
#include "zr_ntrip.h"

using namespace zr_tools;

namespace {

constexpr const char *program = "zrntrip-caster";
std::atomic<bool> stop_requested{false};
std::atomic<bool> hangup_requested{false};

void on_signal(int) { stop_requested = true; }
void on_hangup(int) { hangup_requested = true; }

int fail_usage(const std::string &message) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program, message.c_str(), program);
    return caster_exit_usage;
}

}  // namespace

int main(int argc, char **argv) {
    // The password and the key are in this process's memory: no core dump may keep them.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    caster_setup setup{};
    const std::string why = parse_caster_options(argc, argv, setup.options);
    if (!why.empty()) return fail_usage(why);
    if (setup.options.help) {
        std::fputs(caster_usage(), stdout);
        return caster_exit_ok;
    }
    if (setup.options.version) {
        char version[ZR_NTRIP_VERSION_SIZE] = {0};
        zr_get_sdk_version(version);
        std::printf("%s (libzrntrip %s)\n", program, version);
        return 0;
    }
    std::string reason;
    if (!setup.options.user.empty()) {
        if (!setup.options.password_file.empty()) {
            if (!read_secret_file(setup.options.password_file, setup.password, reason))
                return fail_usage(reason);
        } else if (const char *env = std::getenv("ZRNTRIP_PASSWORD"); env && *env) {
            setup.password = env;
            scrub_environment("ZRNTRIP_PASSWORD");
        } else {
            return fail_usage(
                "--user needs the password: --password-file FILE or ZRNTRIP_PASSWORD");
        }
    }
    const uint8_t build_key[16] = ZRNTRIP_CIPHER_KEY_DEFAULT;
    std::memcpy(setup.key, build_key, sizeof setup.key);
    if (!setup.options.key_file.empty() &&
        !read_key_file(setup.options.key_file, setup.key, reason))
        return fail_usage(reason);
    if (!setup.options.file.empty()) {
        auto file = std::make_shared<rtcm3_file>();
        if (!load_rtcm3_file(setup.options.file, *file, reason)) return fail_usage(reason);
        setup.file = file;
    }

    caster_log log;
    if (!setup.options.log.empty() && !log.open(setup.options.log, reason)) {
        std::fprintf(stderr, "%s: %s\n", program, reason.c_str());
        return caster_exit_failure;
    }
    // The handlers only set flags, which the loops read every poll step: SA_RESTART lets a
    // write under way (--output into a slow reader) go on instead of failing.
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // SIGHUP (logrotate's postrotate, systemctl reload) reopens the log; the caster serves on.
    struct sigaction hup {};
    hup.sa_handler = on_hangup;
    hup.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &hup, nullptr);
    signal(SIGPIPE, SIG_IGN);

    const int code = run_caster(setup, log, stop_requested, hangup_requested);
    wipe(setup.password);
    wipe(setup.key, sizeof setup.key);
    return code;
}
