// Prints the log-line document: every line the library can hand to the log callback (level,
// line number, tag, message), every reason text the caster link and the socket layer write
// and the lines the platform layer writes to the console, from the library's own tables, so
// the document cannot say other than the code.
//
// zrntrip_log_lines <output file>. Fails (exit 1, nothing written) when two sites share a
// tag and a line number, or a text would break the document's tables.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client/log_sites.h"
#include "link/log_sites.h"
#include "link/reasons.h"
#include "platform/console_lines.h"
#include "platform/log_sites.h"
#include "platform/reasons.h"

namespace {

// The tags in the order the document lists them.
constexpr const char *tag_order[] = {"INTERFACE", "NTRIP", "NTRIP_LOG", "ZR_SOCKET"};

size_t tag_rank(const char *tag) {
    size_t i = 0;
    for (const char *t : tag_order) {
        if (std::strcmp(t, tag) == 0) return i;
        ++i;
    }
    return i;
}

struct line_row {
    const zr::log_site *site;
    std::string message;
};

bool failed = false;

void refuse(const std::string &what) {
    std::fprintf(stderr, "zrntrip_log_lines: %s\n", what.c_str());
    failed = true;
}

// A text as a code span of a table cell: control characters in C notation ("\n"); a '|' or
// a '`' would end the cell or the span, and no text of the library holds one.
std::string code(const std::string &text) {
    std::string out = "`";
    for (char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '|' || c == '`' || static_cast<unsigned char>(c) < 0x20) {
            refuse("a text the document cannot show: " + text);
        } else {
            out += c;
        }
    }
    return out + "`";
}

std::string plain(const char *text) {
    if (std::strchr(text, '|') != nullptr) refuse(std::string("a '|' in: ") + text);
    return text;
}

// The message of a site: its format, or for a fixed-text site the format with that text.
std::string message_of(const zr::log_row &row) {
    if (row.fixed_text == nullptr) return row.site->format;
    const std::string format = row.site->format;
    const size_t at = format.find("%s");  // a fixed-text site's format takes one text
    return format.substr(0, at) + row.fixed_text + format.substr(at + 2);
}

template <size_t N>
void gather(std::vector<line_row> &rows, const zr::log_row (&table)[N]) {
    for (const zr::log_row &row : table) rows.push_back({row.site, message_of(row)});
}

template <size_t N>
void gather(std::vector<const zr::reason_text *> &rows, const zr::reason_text *const (&table)[N]) {
    for (const zr::reason_text *r : table) rows.push_back(r);
}

std::string document() {
    std::vector<line_row> lines;
    gather(lines, zr::client_log::sites);
    gather(lines, zr::link_log::sites);
    gather(lines, zr::platform_log::sites);
    std::stable_sort(lines.begin(), lines.end(), [](const line_row &a, const line_row &b) {
        const size_t ra = tag_rank(a.site->tag), rb = tag_rank(b.site->tag);
        return ra != rb ? ra < rb : a.site->line < b.site->line;
    });
    for (size_t i = 1; i < lines.size(); ++i) {
        const zr::log_site &a = *lines[i - 1].site, &b = *lines[i].site;
        if (a.line == b.line && std::strcmp(a.tag, b.tag) == 0)
            refuse("two sites with tag " + std::string(a.tag) + " and line " +
                   std::to_string(a.line));
    }
    std::vector<const zr::reason_text *> reasons;
    gather(reasons, zr::link_reason::reasons);
    gather(reasons, zr::platform_reason::reasons);

    std::string out =
        "# libzrntrip log lines and reasons\n"
        "\n"
        "Generated from the library's tables of log sites and reason texts; installed with\n"
        "the library. These texts and numbers are kept from release to release, the odd\n"
        "spellings included, so that filters which match them go on working.\n"
        "\n"
        "## Log lines\n"
        "\n"
        "Each line reaches the log callback as the line number, a blank, the tag in brackets\n"
        "padded with blanks to 5 characters, a blank and the message (`\"" +
        std::string(zr::line_prefix) +
        "\"` and the\n"
        "message), at most 1021 characters in all, without a line end: for instance\n"
        "`282 [NTRIP] ntrip_client_controller start!`. Messages are printf formats: `%d` a\n"
        "number, `%s` a text, `%.*s` the bytes received. Level 1 is information, 3 an error;\n"
        "a line is delivered when its level is not below the threshold given to\n"
        "`zr_ntrip_start_log`. Where a message names a failed step (`zr_gnss_ntrip_ready\n"
        "fail, %s`), its `%s` is that step's reason text, from the table below.\n"
        "\n"
        "| Level | Line | Tag | Message |\n"
        "|------:|-----:|-----|---------|\n";
    for (const line_row &row : lines) {
        out += "| " + std::to_string(row.site->level) + " | " + std::to_string(row.site->line) +
               " | " + plain(row.site->tag) + " | " + code(row.message) + " |\n";
    }
    out +=
        "\n"
        "## Reasons\n"
        "\n"
        "A step that fails formats one of these texts into its caller's reason buffer, cut to\n"
        "the buffer's size; each step's texts are listed in the order it tests for them. A\n"
        "step that calls another wraps that step's reason in its own (the `%s`), so reasons\n"
        "nest: `zr_gnss_ntrip_ready fail, zr_gnss_ntrip_authenticate filed, recv HTTP/1.1 401\n"
        "Unauthorized`.\n"
        "\n"
        "| Step | Reason | When |\n"
        "|------|--------|------|\n";
    for (const zr::reason_text *r : reasons) {
        out += "| " + plain(r->step) + " | " + code(r->format) + " | " + plain(r->when) + " |\n";
    }
    out +=
        "\n"
        "## Console lines\n"
        "\n"
        "Two functions write to the console instead of the log, each line with its line end.\n"
        "\n"
        "| Function | Stream | Line | When |\n"
        "|----------|--------|------|------|\n";
    for (const zr::console_text *c : zr::platform_console::lines) {
        out += "| " + plain(c->writer) + " | " +
               (c->stream == zr::console_stream::out ? "standard output" : "standard error") +
               " | " + code(c->format) + " | " + plain(c->when) + " |\n";
    }
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zrntrip_log_lines <output file>\n");
        return 2;
    }
    const std::string text = document();
    if (failed) return 1;
    std::FILE *f = std::fopen(argv[1], "wb");
    if (f == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
