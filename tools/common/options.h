// Command-line reading shared by the tools: "--name value" and "--name=value", strict
// numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zr_tools {

class arg_cursor {
  public:
    arg_cursor(int argc, char **argv) : argc_(argc), argv_(argv) {}
    bool done() const { return at_ >= argc_; }
    std::string current() const { return done() ? std::string() : std::string(argv_[at_]); }
    void skip() { ++at_; }
    // The position of the current argument on the command line (1: the first).
    int index() const { return at_; }
    // Consumes the current argument when it is the flag name.
    bool flag(const char *name);
    // Consumes the current argument (and the next, for "--name value") when it is the
    // option name; false when it is another argument, or when its value is missing (then
    // error() says so).
    bool value(const char *name, std::string &out);
    const std::string &error() const { return error_; }

  private:
    int argc_;
    char **argv_;
    int at_ = 1;
    std::string error_;
};

// Options whose value is kept as it stands, as a table of names and fields.
template <typename Options>
struct text_option {
    const char *name;
    std::string Options::*field;
};

// Consumes the current argument when it is one of the table's options and stores its value.
template <typename Options, size_t N>
bool take_text_option(arg_cursor &args, const text_option<Options> (&table)[N], Options &options) {
    std::string value;
    for (const text_option<Options> &t : table) {
        if (args.value(t.name, value)) {
            options.*(t.field) = value;
            return true;
        }
    }
    return false;
}

// The message for an argument no option takes: "unknown option (argument N)", or
// "unexpected argument (argument N)" for one that does not start with '-'. The argument is
// never repeated: a mistyped option such as "-psecret" may hold a password.
std::string unknown_argument(const arg_cursor &args);

// Whole decimal numbers within [min, max]; nothing else in the text.
bool parse_integer(const std::string &text, int64_t min, int64_t max, int64_t &out);
// A finite decimal number ("-12.5", "1e7") with nothing else in the text: no hex, no blanks.
bool parse_number(const std::string &text, double &out);

// "LAT,LON,HEIGHT": degrees within [-90, 90] and [-180, 180], metres within
// [-10000, 100000].
bool parse_lat_lon_height(const std::string &text, double &latitude, double &longitude,
                          double &height);

}  // namespace zr_tools
