#include "tools/client/log_levels.h"

#include <cstdlib>
#include <cstring>

namespace zr_tools {

namespace {

struct log_site {
    int line;
    const char *tag;
    int level;
};

// Every line the library can write, made at configure time from the log-line document
// (doc/log-lines.md), which a test keeps equal to the library's own tables.
constexpr log_site sites[] = {
#include "zr_log_sites.inc"
};

// "617 [NTRIP] ...": the site number and the tag; false for a line of another form.
bool site_of(const std::string &line, int &number, std::string &tag) {
    char *end = nullptr;
    const long n = std::strtol(line.c_str(), &end, 10);
    if (end == line.c_str() || std::strncmp(end, " [", 2) != 0) return false;
    const char *tag_start = end + 2;
    const char *close = std::strchr(tag_start, ']');
    if (!close) return false;
    tag.assign(tag_start, close);
    while (!tag.empty() && tag.back() == ' ') tag.pop_back();
    number = static_cast<int>(n);
    return true;
}

}  // namespace

long log_level_of(const std::string &line) {
    int number = 0;
    std::string tag;
    if (!site_of(line, number, tag)) return 3;
    for (const log_site &s : sites)
        if (s.line == number && tag == s.tag) return s.level;
    return 3;
}

bool is_report_sent_line(const std::string &line) {
    int number = 0;
    std::string tag;
    return site_of(line, number, tag) && number == ZR_LOG_SITE_REPORT_SENT && tag == "NTRIP";
}

}  // namespace zr_tools
