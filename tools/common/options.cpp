#include "tools/common/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zr_tools {

bool arg_cursor::flag(const char *name) {
    if (done() || std::strcmp(argv_[at_], name) != 0) return false;
    ++at_;
    return true;
}

bool arg_cursor::value(const char *name, std::string &out) {
    if (done()) return false;
    const char *arg = argv_[at_];
    const size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0) return false;
    if (arg[n] == '=') {
        out = arg + n + 1;
        ++at_;
        return true;
    }
    // A longer name is another option: with name "--port", the argument "--portable" has 'a' here
    // and does not match.
    if (arg[n] != '\0') return false;
    if (at_ + 1 >= argc_) {
        error_ = std::string(name) + " needs a value";
        return false;
    }
    out = argv_[at_ + 1];
    at_ += 2;
    return true;
}

std::string unknown_argument(const arg_cursor &args) {
    const std::string arg = args.current();
    const bool option = arg.size() > 1 && arg[0] == '-';
    return std::string(option ? "unknown option" : "unexpected argument") + " (argument " +
           std::to_string(args.index()) + ")";
}

bool parse_integer(const std::string &text, int64_t min, int64_t max, int64_t &out) {
    // 20 characters are enough for the longest int64_t, "-9223372036854775808".
    if (text.empty() || text.size() > 20) return false;
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < min || v > max) return false;
    out = v;
    return true;
}

// Decimal digits with one point at most and an exponent: strtod alone would also take hex
// ("0x10" is 16), "inf", "nan" and leading blanks.
bool is_decimal_number(const std::string &text) {
    size_t i = 0;
    auto digits = [&] {
        const size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i - from;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    return i == text.size();
}

bool parse_number(const std::string &text, double &out) {
    if (!is_decimal_number(text)) return false;
    char *end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
    out = v;
    return true;
}

bool parse_lat_lon_height(const std::string &text, double &latitude, double &longitude,
                          double &height) {
    std::string parts[3];
    size_t n = 0;
    for (char c : text) {
        if (c != ',') parts[n] += c;
        else if (++n == 3) return false;
    }
    // Two commas make three parts. latitude and longitude may already be overwritten when a later
    // check fails, so they count only after true.
    return n == 2 && parse_number(parts[0], latitude) && parse_number(parts[1], longitude) &&
           parse_number(parts[2], height) && latitude >= -90 && latitude <= 90 &&
           longitude >= -180 && longitude <= 180 && height >= -10000 && height <= 100000;
}

}  // namespace zr_tools
