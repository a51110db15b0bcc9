// The login request a client sends a caster, as a caster reads it: the bytes up to the blank
// line that ends it, then its request line, its headers and its Basic credential (the user
// name, ':', the password's ciphertext). Nothing here decrypts the password: each caster does
// that with its own cipher. Plain code with no dependency; the caster program reads its
// clients' requests with it, and the tests' loopback caster reads the library's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zr_tools {

// The most bytes a request may take, its blank line included.
constexpr size_t request_limit = 8192;

enum class request_rules {
    // Whatever comes is read as far as it goes (the caster program serves clients of any
    // make): bare LF line ends, header lines without ':', repeated headers (the first one
    // counts), any request line; a credential that does not decode is no credential.
    tolerant,
    // Only a well-formed request (the tests, which check what the library sends): every
    // line ends in CR LF; the request line is "GET /<path> HTTP/1.x"; every header is
    // "Name: value" with a token for its name, no control character in its value, and no
    // name twice; an Authorization header is "Basic " and Base64 of user ':' ciphertext.
    // The first breach is the request's fault.
    strict,
};

// Gathers a request from the reads of a connection: the bytes up to and including the first
// blank line: CR LF CR LF, and under the tolerant rules also a blank line after bare LF line
// ends (LF LF, LF CR LF), which those rules read. What follows the blank line in the same
// read is no longer the request (the client's first position report, say) and is left to
// the caller.
class request_reader {
  public:
    explicit request_reader(size_t limit = request_limit,
                            request_rules rules = request_rules::strict)
        : limit_(limit), rules_(rules) {}
    explicit request_reader(request_rules rules) : request_reader(request_limit, rules) {}

    // Takes from the bytes of one read what belongs to the request and answers how many
    // that is: all of them while the request goes on, fewer at its end, none once it is
    // complete or too long.
    size_t feed(const char *bytes, size_t size);

    bool complete() const { return complete_; }
    // No blank line within the limit: the text holds the first limit bytes.
    bool too_long() const { return !complete_ && text_.size() >= limit_; }
    const std::string &text() const { return text_; }

  private:
    size_t limit_;
    request_rules rules_;
    std::string text_;
    bool complete_ = false;
};

struct caster_request {
    std::string request_line;  // the first line, without its line end
    std::string mountpoint;    // the path of a "GET /" request line, without its '/'
    std::vector<std::pair<std::string, std::string>> headers;  // in order, as sent
    std::string authorization;                                 // the text after "Basic "
    std::vector<uint8_t> token;                                // that text decoded
    bool has_credential = false;                               // the token holds a ':'
    std::string user;                                          // the token up to its first ':'
    std::vector<uint8_t> password_ciphertext;  // the token after it (any byte, ':' too)
    // Under the strict rules, what is wrong with the request; empty when nothing is (and
    // always under the tolerant rules). The fields above are read as the tolerant rules
    // read them either way.
    std::string fault;

    // The value of the first header of that name (compared without regard to case); empty
    // when there is none.
    std::string header(const std::string &name) const;
};

// Reads a request's text (as request_reader gathers it: up to and including its blank line).
caster_request parse_caster_request(const std::string &text, request_rules rules);

// RFC 4648 Base64 with '=' fill; nothing for text that is not Base64 of that form.
std::optional<std::vector<uint8_t>> base64_decode(const std::string &text);

}  // namespace zr_tools
