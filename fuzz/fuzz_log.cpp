// zr_ntrip_log_print with the library's own formats and arbitrary tags, levels, thresholds
// and arguments (texts of any length and content, any numbers): no crash, no access outside
// the line buffer, and exactly the filter's lines, each the full line cut to 1021
// characters, its length as the callback is told.
//
// Input: 1 byte choosing the format, 1 of level, 1 of threshold, then fields split at
// 0xFF bytes: the tag first, then one field per argument the format takes.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/log_sites.h"
#include "link/log_sites.h"
#include "platform/log.h"
#include "platform/log_sites.h"
#include "zr_platform.h"

#include "fuzz_support.h"

const char zr_fuzz::target_name[] = "fuzz_log";

namespace {

constexpr size_t line_max = 1021;

// Formats of the library, one of each shape it uses.
const zr::log_site *const sites[] = {
    &zr::platform_log::log_start, &zr::platform_log::log_stop,   &zr::platform_log::socket_error,
    &zr::link_log::gga_copied,    &zr::link_log::disconnected,   &zr::link_log::ready_success,
    &zr::client_log::gga_fail,    &zr::client_log::recv_success, &zr::client_log::send_nmea,
    &zr::client_log::frame_done,
};

using zr_fuzz::fail;

std::vector<std::string> delivered;
void on_log(const char *line, uint32_t length) {
    if (std::strlen(line) != length) fail("length differs from the text", length, 0);
    delivered.emplace_back(line, length);
}

// One argument of a format: 'd' a number, 's' a text.
struct argument {
    char kind;
    int number;
    const char *text;
};

// The conversions of a format, in order (only %d and %s, and %% which takes nothing).
std::string conversions(const char *format) {
    std::string kinds;
    for (const char *p = format; *p != '\0'; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p != '\0' && std::strchr("-+ #0123456789.", *p) != nullptr) ++p;
        if (*p == 'd' || *p == 's') kinds += *p;
        else return "?";
    }
    return kinds;
}

// Calls print with the arguments as their own types (never a text where a number is due).
template <typename Print, typename... Got>
void with_arguments(Print print, const std::vector<argument> &args, size_t i, Got... got) {
    if (i == args.size()) {
        print(got...);
        return;
    }
    if constexpr (sizeof...(Got) < 4) {
        if (args[i].kind == 's') with_arguments(print, args, i + 1, got..., args[i].text);
        else with_arguments(print, args, i + 1, got..., args[i].number);
    }
}

std::string reference_line(int32_t line, const char *tag, const char *format, ...) {
    va_list args;
    va_start(args, format);
    const int prefix = std::snprintf(nullptr, 0, "%d [%-5s] ", line, tag != nullptr ? tag : "");
    std::string head(static_cast<size_t>(prefix) + 1, '\0');
    std::snprintf(head.data(), head.size(), "%d [%-5s] ", line, tag != nullptr ? tag : "");
    head.resize(static_cast<size_t>(prefix));
    va_list copy;
    va_copy(copy, args);
    const int body = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(static_cast<size_t>(body) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    text.resize(static_cast<size_t>(body));
    std::string full = head + text;
    full.resize(std::strlen(full.c_str()));  // the callback sees the text up to a zero byte
    return full.substr(0, line_max);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zr_ntrip_log_start(0, &on_log);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    const zr::log_site &site = *sites[data[0] % (sizeof sites / sizeof sites[0])];
    const int32_t level = static_cast<int8_t>(data[1]);
    const uint32_t threshold = static_cast<uint32_t>(static_cast<int8_t>(data[2]));
    const std::string kinds = conversions(site.format);
    if (kinds == "?") fail("format with an unknown conversion", site.line, 0);

    // Fields split at 0xFF; every text ends with its zero byte in a buffer of its own size.
    std::vector<std::vector<char>> fields(1);
    for (size_t i = 3; i < size; ++i) {
        if (data[i] == 0xFF) fields.emplace_back();
        else fields.back().push_back(static_cast<char>(data[i]));
    }
    for (auto &f : fields) f.push_back('\0');
    const bool null_tag = fields[0].size() == 2 && fields[0][0] == 0x7F;
    const char *tag = null_tag ? nullptr : fields[0].data();
    std::vector<argument> args;
    for (size_t k = 0; k < kinds.size(); ++k) {
        const std::vector<char> &f = fields[(k + 1) % fields.size()];
        int number = 0;
        std::memcpy(&number, f.data(), std::min(sizeof number, f.size()));
        args.push_back(argument{kinds[k], number, f.data()});
    }

    // The threshold is reset at every input; switching it on writes its own line first.
    zr_ntrip_log_start(threshold, &on_log);
    delivered.clear();
    // The formats are the library's own, passed on as the library passes them.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wformat-security"
    with_arguments([&](auto... a) { zr_ntrip_log_print(level, site.line, tag, site.format, a...); },
                   args, 0);
#pragma clang diagnostic pop
    const bool passes = level <= 3 && threshold <= static_cast<uint32_t>(level);
    if (delivered.size() != (passes ? 1u : 0u))
        fail("lines delivered", static_cast<long>(delivered.size()), passes);
    if (passes) {
        std::string want;
        with_arguments([&](auto... a) { want = reference_line(site.line, tag, site.format, a...); },
                       args, 0);
        if (delivered[0] != want)
            fail("line differs", static_cast<long>(delivered[0].size()),
                 static_cast<long>(want.size()));
    }
    return 0;
}
