#include "tools/request/caster_request.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace zr_tools {

namespace {

// '=' answers -1 like any foreign character; base64_decode handles padding before it asks here.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool same_name(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    // The casts matter because std::tolower is undefined for negative values, which a plain char
    // above 0x7F may have.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A character of an HTTP token (a header name, a method).
bool token_char(unsigned char c) {
    // strchr also finds the string's closing NUL, so c = 0 has to be ruled out first.
    return std::isalnum(c) != 0 || (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

bool is_token(const std::string &text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return token_char(static_cast<unsigned char>(c));
    });
}

// Control characters; a tab is allowed where allow_tab says so.
bool has_control(const std::string &text, bool allow_tab) {
    return std::any_of(text.begin(), text.end(), [allow_tab](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        // Bytes from 0x80 up pass, so UTF-8 text is not counted as control characters.
        return (c < 0x20 && !(allow_tab && c == '\t')) || c == 0x7F;
    });
}

// The lines of the head, without their ends, up to the blank line. Under the strict rules
// the first breach of the line form goes into fault.
std::vector<std::string> head_lines(const std::string &text, bool strict, std::string &fault) {
    std::vector<std::string> lines;
    auto breach = [&fault, strict](const std::string &what) {
        if (strict && fault.empty()) fault = what;
    };
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        const bool ended = end != std::string::npos;
        if (!ended) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        // A '\r' is part of the line end only before a '\n'. At the end of the text without one it
        // stays in the line and is a breach below.
        const bool crlf = ended && !line.empty() && line.back() == '\r';
        if (crlf) line.pop_back();
        if (ended && !crlf)
            breach("line " + std::to_string(lines.size() + 1) + " ends in LF without CR");
        if (line.find('\r') != std::string::npos)
            breach("line " + std::to_string(lines.size() + 1) + " holds a CR");
        // The first line is the request line even when it is empty.
        if (line.empty() && ended && !lines.empty()) {
            // The blank line itself is not returned: "GET /M HTTP/1.1\r\nHost: x\r\n\r\n" gives
            // two lines. Anything after it is left unread.
            if (at < text.size()) breach("bytes after the blank line");
            return lines;
        }
        lines.push_back(line);
    }
    // Reached only when the text ran out before a blank line; the lines found so far are still
    // returned.
    breach("no blank line at the end");
    return lines;
}

// "GET /<path> HTTP/1.1", or HTTP/1.0.
std::string request_line_fault(const std::string &line) {
    if (line.empty()) return "no request line";
    const size_t first = line.find(' ');
    // Without a first space, second is npos too, so the next test covers both a missing and an
    // extra space.
    const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos || line.find(' ', second + 1) != std::string::npos)
        return "the request line is not method, path and version apart by single spaces";
    const std::string method = line.substr(0, first);
    const std::string path = line.substr(first + 1, second - first - 1);
    const std::string version = line.substr(second + 1);
    if (method != "GET") return "the request's method is not GET";
    // A space need not be looked for in the path, because the split has already ruled it out.
    if (path.empty() || path[0] != '/' || has_control(path, false))
        return "the request's path is not '/' and printable text";
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return "the request's version is not HTTP/1.x";
    return "";
}

// One header line as "Name: value"; a line without ':' is a name without value.
std::pair<std::string, std::string> split_header(const std::string &line) {
    // Only the first ':' divides, so "Host: caster:2101" keeps the value "caster:2101". Spaces
    // before the value are dropped, those at its end are kept.
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return {line, ""};
    size_t value = colon + 1;
    while (value < line.size() && line[value] == ' ') ++value;
    return {line.substr(0, colon), line.substr(value)};
}

// Has to run before the line is added to r.headers: the line number comes from the count so far,
// and afterwards the header would be found as its own duplicate.
std::string header_fault(const std::string &line, const caster_request &r) {
    const std::string number = "header line " + std::to_string(r.headers.size() + 1);
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return number + " has no ':'";
    const auto [name, value] = split_header(line);
    // A space before the ':' fails here, since "Host " with its space is no token.
    if (!is_token(name)) return number + ": its name is not a token";
    if (has_control(value, true)) return number + ": its value holds a control character";
    for (const auto &seen : r.headers)
        if (same_name(seen.first, name)) return "the header " + name + " comes twice";
    return "";
}

// The Basic credential of the first Authorization header; a fault text when it is there
// but is no such credential.
std::string read_credential(caster_request &r) {
    bool present = false;
    for (const auto &h : r.headers) present = present || same_name(h.first, "Authorization");
    if (!present) return "";
    const std::string auth = r.header("Authorization");
    if (auth.compare(0, 6, "Basic ") != 0) return "the Authorization is not Basic";
    // Stored before decoding, so the text as sent remains available when it turns out not to be
    // Base64.
    r.authorization = auth.substr(6);
    const auto token = base64_decode(r.authorization);
    if (!token) return "the credential is not Base64";
    r.token = *token;
    // The user name ends at the first ':'; the ciphertext after it may hold any byte.
    const auto colon = std::find(r.token.begin(), r.token.end(), static_cast<uint8_t>(':'));
    if (colon == r.token.end()) return "the credential holds no ':'";
    // Set only once a ':' is found, so without it user and password_ciphertext are not filled,
    // though token may be. Either side of the ':' may be empty.
    r.has_credential = true;
    r.user.assign(r.token.begin(), colon);
    r.password_ciphertext.assign(colon + 1, r.token.end());
    return "";
}

}  // namespace

size_t request_reader::feed(const char *bytes, size_t size) {
    if (complete_ || text_.size() >= limit_) return 0;
    const size_t before = text_.size();
    text_.append(bytes, std::min(size, limit_ - before));
    // The blank line may have begun in an earlier read.
    const size_t from = before >= 3 ? before - 3 : 0;
    size_t end = std::string::npos;
    const size_t crlf = text_.find("\r\n\r\n", from);
    if (crlf != std::string::npos) end = crlf + 4;
    if (rules_ == request_rules::tolerant) {
        // A line feed ends a line; the first empty line (LF, or CR LF) after one ends the head.
        for (size_t at = text_.find('\n', from >= 1 ? from - 1 : 0);
             at != std::string::npos && at + 1 < text_.size() && at + 1 < end;
             at = text_.find('\n', at + 1)) {
            if (text_[at + 1] == '\n') {
                end = std::min(end, at + 2);
                break;
            }
            if (text_[at + 1] == '\r' && at + 2 < text_.size() && text_[at + 2] == '\n') {
                end = std::min(end, at + 3);
                break;
            }
        }
    }
    if (end != std::string::npos) {
        text_.resize(end);
        complete_ = true;
    }
    return text_.size() - before;
}

std::string caster_request::header(const std::string &name) const {
    // The first match wins. An absent header and one with an empty value both give "", so
    // read_credential looks for presence separately.
    for (const auto &[key, value] : headers)
        if (same_name(key, name)) return value;
    return "";
}

// Strict decoding: groups of four, no line breaks, padding only at the very end. "dTpw" gives the
// three bytes "u:p", and "dTo=" gives the two bytes "u:". Empty text counts as a failure.
std::optional<std::vector<uint8_t>> base64_decode(const std::string &text) {
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        int fill = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + static_cast<size_t>(k)];
            const bool last_group = i + 4 == text.size();
            // The first two characters of a group are needed for even one byte, so '=' may stand
            // only in the third or fourth place.
            if (c == '=' && last_group && k >= 2) {
                v[k] = 0;
                ++fill;
                continue;
            }
            if (fill > 0) return std::nullopt;  // data after '='
            v[k] = base64_value(c);
            if (v[k] < 0) return std::nullopt;
        }
        const uint32_t group = (static_cast<uint32_t>(v[0]) << 18) |
                               (static_cast<uint32_t>(v[1]) << 12) |
                               (static_cast<uint32_t>(v[2]) << 6) | static_cast<uint32_t>(v[3]);
        // Each '=' takes one byte off the group: none gives three bytes, one gives two, two give
        // one.
        out.push_back(static_cast<uint8_t>(group >> 16));
        if (fill < 2) out.push_back(static_cast<uint8_t>(group >> 8));
        if (fill < 1) out.push_back(static_cast<uint8_t>(group));
    }
    return out;
}

caster_request parse_caster_request(const std::string &text, request_rules rules) {
    const bool strict = rules == request_rules::strict;
    caster_request r;
    std::string fault;
    const std::vector<std::string> lines = head_lines(text, strict, fault);
    // Checks answer "" when all is well, which must not count as a fault. One already set by
    // head_lines stays.
    auto breach = [&fault, strict](const std::string &what) {
        if (strict && fault.empty() && !what.empty()) fault = what;
    };
    if (!lines.empty()) r.request_line = lines[0];
    breach(request_line_fault(r.request_line));
    for (size_t i = 1; i < lines.size(); ++i) {
        // header_fault compares with all earlier headers, so it is not run at all when its answer
        // would be dropped.
        if (strict) breach(header_fault(lines[i], r));
        r.headers.push_back(split_header(lines[i]));
    }
    // "GET /MOUNT HTTP/1.1"
    if (r.request_line.compare(0, 5, "GET /") == 0) {
        // For "GET /MOUNT HTTP/1.1" the space is at 10, so five characters from position 5 are
        // taken. "GET / HTTP/1.1" gives an empty mountpoint, and without a second space the rest
        // of the line is taken.
        const size_t space = r.request_line.find(' ', 5);
        r.mountpoint =
            r.request_line.substr(5, space == std::string::npos ? std::string::npos : space - 5);
    }
    // The call is made under any rules because it also fills the credential fields, and it comes
    // after the loop because it searches r.headers.
    breach(read_credential(r));
    r.fault = fault;
    return r;
}

}  // namespace zr_tools
