// How a caster reads a login request: gathered from reads that end anywhere, cut at its blank
// line, refused past its limit; its request line, headers and Basic credential; and what the
// strict rules of the tests refuse that the caster program's tolerant rules read anyway.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/request/caster_request.h"

namespace {

using zr_tools::caster_request;
using zr_tools::parse_caster_request;
using zr_tools::request_reader;
using zr_tools::request_rules;

// The token "rover7:" then 16 bytes of ciphertext with ':', NUL, CR LF and bytes above 0x7F
// among them: 72 6F 76 65 72 37 3A | 3A 00 FF 10 80 3A 0D 0A 41 42 43 44 45 46 47 48.
const std::string credential = "cm92ZXI3OjoA/xCAOg0KQUJDREVGR0g=";
const std::vector<uint8_t> ciphertext = {0x3A, 0x00, 0xFF, 0x10, 0x80, 0x3A, 0x0D, 0x0A,
                                         0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48};

// A well-formed request with the headers in the order given.
std::string request_with(const std::string &request_line, const std::vector<std::string> &headers) {
    std::string text = request_line + "\r\n";
    for (const std::string &h : headers) text += h + "\r\n";
    return text + "\r\n";
}

std::string good_request() {
    return request_with(
        "GET /RTCM3 HTTP/1.1",
        {"User-Agent: test client", "Accept: */*", "Broadcast-Interval: 1", "deviceId: dev-1",
         "deviceType: phone", "Authorization: Basic " + credential, "encryptType: 1"});
}

TEST(caster_request, a_good_request_is_read_whole_under_either_rules) {
    for (const request_rules rules : {request_rules::strict, request_rules::tolerant}) {
        const caster_request r = parse_caster_request(good_request(), rules);
        EXPECT_EQ(r.fault, "");
        EXPECT_EQ(r.request_line, "GET /RTCM3 HTTP/1.1");
        EXPECT_EQ(r.mountpoint, "RTCM3");
        ASSERT_EQ(r.headers.size(), 7u);
        EXPECT_EQ(r.headers[0], (std::pair<std::string, std::string>{"User-Agent", "test client"}));
        EXPECT_EQ(r.headers[6], (std::pair<std::string, std::string>{"encryptType", "1"}));
        EXPECT_EQ(r.header("DEVICEID"), "dev-1") << "header names are compared without case";
        EXPECT_EQ(r.header("Host"), "");
        EXPECT_EQ(r.authorization, credential);
        EXPECT_TRUE(r.has_credential);
        EXPECT_EQ(r.user, "rover7") << "the user name ends at the first ':'";
        EXPECT_EQ(r.password_ciphertext, ciphertext) << "the ciphertext keeps its ':' bytes";
        EXPECT_EQ(r.token.size(), 7 + ciphertext.size());
    }
}

// Each malformed form: the strict rules name it, the tolerant ones read what they can.
TEST(caster_request, strict_rules_refuse_what_tolerant_rules_read) {
    const std::string auth = "Authorization: Basic " + credential;
    const struct {
        const char *name;
        std::string text;
        const char *fault;       // a part of the strict fault; nullptr: well formed
        const char *mountpoint;  // as either rules read it
        bool has_credential;
    } rows[] = {
        {"UTF-8 in the path and a value, a tab in a value",
         request_with("GET /M\xc3\xa4N HTTP/1.1", {"deviceType: Ger\xc3\xa4t\tx", auth}), nullptr,
         "M\xc3\xa4N", true},
        {"HTTP/1.0, the root path, no credential", request_with("GET / HTTP/1.0", {"Accept: */*"}),
         nullptr, "", false},
        {"a bare LF ends a header line", "GET /M HTTP/1.1\r\nAccept: */*\n" + auth + "\r\n\r\n",
         "ends in LF without CR", "M", true},
        {"a CR inside a line", request_with("GET /M HTTP/1.1", {"deviceId: a\rb", auth}),
         "holds a CR", "M", true},
        {"no blank line", "GET /M HTTP/1.1\r\n" + auth + "\r\n", "no blank line", "M", true},
        {"bytes after the blank line", request_with("GET /M HTTP/1.1", {auth}) + "$GPGGA\r\n",
         "after the blank line", "M", true},
        {"no request line", "\r\n\r\n", "no request line", "", false},
        {"another method", request_with("POST /M HTTP/1.1", {auth}), "not GET", "", true},
        {"a path without '/'", request_with("GET M HTTP/1.1", {auth}), "path", "", true},
        {"a control character in the path", request_with("GET /M\x01 HTTP/1.1", {auth}), "path",
         "M\x01", true},
        {"another version", request_with("GET /M HTTP/2", {auth}), "version", "M", true},
        {"a space in the path", request_with("GET /M N HTTP/1.1", {auth}), "single spaces", "M",
         true},
        {"two spaces", request_with("GET  /M HTTP/1.1", {auth}), "single spaces", "", true},
        {"no version", request_with("GET /M", {auth}), "single spaces", "M", true},
        {"a header without ':'", request_with("GET /M HTTP/1.1", {"Accept */*", auth}),
         "has no ':'", "M", true},
        {"a folded header line", request_with("GET /M HTTP/1.1", {"Accept: */*", " more", auth}),
         "has no ':'", "M", true},
        {"a space before the ':'", request_with("GET /M HTTP/1.1", {"Accept : */*", auth}),
         "not a token", "M", true},
        {"an empty header name", request_with("GET /M HTTP/1.1", {": x", auth}), "not a token", "M",
         true},
        {"a control character in a value",
         request_with("GET /M HTTP/1.1", {"deviceId: d\x01", auth}), "control character", "M",
         true},
        {"DEL in a value", request_with("GET /M HTTP/1.1", {"deviceId: d\x7f", auth}),
         "control character", "M", true},
        {"a header twice", request_with("GET /M HTTP/1.1", {"deviceId: a", "DEVICEID: b", auth}),
         "comes twice", "M", true},
        {"a credential not Basic", request_with("GET /M HTTP/1.1", {"Authorization: Bearer x"}),
         "not Basic", "M", false},
        {"a credential not Base64",
         request_with("GET /M HTTP/1.1", {"Authorization: Basic cm9$ZXI3"}), "not Base64", "M",
         false},
        {"a credential of a length not Base64",
         request_with("GET /M HTTP/1.1", {"Authorization: Basic cm92ZXI"}), "not Base64", "M",
         false},
        {"data after the fill", request_with("GET /M HTTP/1.1", {"Authorization: Basic Og=x"}),
         "not Base64", "M", false},
        {"a credential without ':'",
         request_with("GET /M HTTP/1.1", {"Authorization: Basic cm92ZXI3LW5vLWNvbG9u"}), "no ':'",
         "M", false},
        {"an empty Authorization", request_with("GET /M HTTP/1.1", {"Authorization:"}), "not Basic",
         "M", false},
    };
    for (const auto &row : rows) {
        const caster_request strict = parse_caster_request(row.text, request_rules::strict);
        if (row.fault == nullptr) EXPECT_EQ(strict.fault, "") << row.name;
        else
            EXPECT_NE(strict.fault.find(row.fault), std::string::npos)
                << row.name << ": the fault is \"" << strict.fault << "\"";
        const caster_request tolerant = parse_caster_request(row.text, request_rules::tolerant);
        EXPECT_EQ(tolerant.fault, "") << row.name << ": the tolerant rules find no fault";
        EXPECT_EQ(tolerant.mountpoint, row.mountpoint) << row.name;
        EXPECT_EQ(tolerant.has_credential, row.has_credential) << row.name;
        EXPECT_EQ(strict.has_credential, row.has_credential) << row.name;
        EXPECT_EQ(strict.headers, tolerant.headers)
            << row.name << ": both rules read the same fields";
    }
}

TEST(caster_request, tolerant_rules_read_bare_line_ends_and_take_the_first_of_two_headers) {
    const caster_request r =
        parse_caster_request("GET /M HTTP/1.1\nAuthorization: Basic " + credential +
                                 "\nAuthorization: Basic Ong=\nNoColon\ndeviceId:   spaced  \n\n",
                             request_rules::tolerant);
    EXPECT_EQ(r.fault, "");
    EXPECT_EQ(r.mountpoint, "M");
    EXPECT_EQ(r.user, "rover7") << "the first Authorization counts";
    ASSERT_EQ(r.headers.size(), 4u);
    EXPECT_EQ(r.headers[2], (std::pair<std::string, std::string>{"NoColon", ""}));
    EXPECT_EQ(r.header("deviceId"), "spaced  ") << "the value loses its leading spaces only";
}

TEST(caster_request, base64_decodes_the_rfc4648_vectors_and_refuses_other_text) {
    // RFC 4648 section 10.
    const std::pair<const char *, const char *> vectors[] = {
        {"Zg==", "f"},        {"Zm8=", "fo"},        {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"}, {"Zm9vYmE=", "fooba"}, {"Zm9vYmFy", "foobar"},
    };
    for (const auto &[text, plain] : vectors) {
        const auto bytes = zr_tools::base64_decode(text);
        ASSERT_TRUE(bytes) << text;
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), plain) << text;
    }
    for (const char *bad : {"", "Zg=", "Z===", "Zg==Zg==", "Zm9v\n", "Zm 9", "Zm9-"})
        EXPECT_FALSE(zr_tools::base64_decode(bad)) << '"' << bad << '"';
}

// The request read from the reads of a connection, however they cut it: the reader takes the
// bytes up to the blank line and leaves the first position report that came with them.
TEST(caster_request, the_reader_takes_the_request_however_the_reads_cut_it) {
    const std::string request = good_request();
    const std::string report = "$GPGGA,1*00\r\n";
    const std::string wire = request + report;
    for (size_t cut = 0; cut <= wire.size(); ++cut) {
        request_reader reader;
        const size_t first = reader.feed(wire.data(), cut);
        EXPECT_EQ(first, std::min(cut, request.size())) << "cut at " << cut;
        EXPECT_EQ(reader.complete(), cut >= request.size()) << "cut at " << cut;
        const size_t second = reader.feed(wire.data() + cut, wire.size() - cut);
        EXPECT_EQ(first + second, request.size()) << "cut at " << cut;
        EXPECT_TRUE(reader.complete()) << "cut at " << cut;
        EXPECT_FALSE(reader.too_long());
        EXPECT_EQ(reader.text(), request) << "cut at " << cut;
        EXPECT_EQ(reader.feed(report.data(), report.size()), 0u)
            << "a complete request takes nothing";
    }
    request_reader by_byte;
    size_t taken = 0;
    for (char c : wire) taken += by_byte.feed(&c, 1);
    EXPECT_EQ(taken, request.size());
    EXPECT_EQ(by_byte.text(), request);
}

// Bare line feeds end the head under the tolerant rules (which read such requests), however
// the reads cut it; the strict rules wait for CR LF CR LF.
TEST(caster_request, the_tolerant_reader_ends_the_head_at_a_blank_line_after_bare_line_feeds) {
    const struct {
        std::string request;
        bool strict_complete;
    } rows[] = {
        {"GET /M HTTP/1.0\n\n", false},
        {"GET /M HTTP/1.1\nUser-Agent: x\n\r\n", false},
        {"GET /M HTTP/1.1\r\nUser-Agent: x\n\n", false},
        {"GET /M HTTP/1.1\r\nUser-Agent: x\r\n\r\n", true},
    };
    const std::string report = "$GPGGA,1*00\r\n";
    for (const auto &r : rows) {
        const std::string wire = r.request + report;
        for (size_t cut = 0; cut <= wire.size(); ++cut) {
            request_reader tolerant(zr_tools::request_rules::tolerant);
            size_t taken = tolerant.feed(wire.data(), cut);
            taken += tolerant.feed(wire.data() + cut, wire.size() - cut);
            EXPECT_TRUE(tolerant.complete()) << r.request << " cut at " << cut;
            EXPECT_EQ(taken, r.request.size()) << r.request << " cut at " << cut;
            EXPECT_EQ(tolerant.text(), r.request);
        }
        request_reader strict;
        strict.feed(wire.data(), wire.size());
        EXPECT_EQ(strict.complete(), r.strict_complete) << r.request;
    }
}

TEST(caster_request, the_reader_refuses_a_request_past_its_limit) {
    const size_t limit = zr_tools::request_limit;
    const auto padded = [](size_t size) {  // a request of exactly size bytes
        const std::string head = "GET /M HTTP/1.1\r\nX: ";
        return head + std::string(size - head.size() - 4, 'x') + "\r\n\r\n";
    };
    const struct {
        const char *name;
        std::string wire;
        bool complete;
    } rows[] = {
        {"a request of the limit's size", padded(limit), true},
        {"its blank line one byte past the limit", padded(limit + 1), false},
        {"no blank line at all", std::string(3 * limit, 'x'), false},
    };
    for (const auto &row : rows) {
        for (const size_t read_size : {size_t{1024}, row.wire.size()}) {
            request_reader reader;
            for (size_t at = 0; at < row.wire.size(); at += read_size)
                reader.feed(row.wire.data() + at, std::min(read_size, row.wire.size() - at));
            EXPECT_EQ(reader.complete(), row.complete) << row.name << ", reads of " << read_size;
            EXPECT_EQ(reader.too_long(), !row.complete) << row.name << ", reads of " << read_size;
            EXPECT_LE(reader.text().size(), limit) << row.name << ": nothing kept past the limit";
        }
    }
    request_reader small(32);
    EXPECT_EQ(small.feed(good_request().data(), good_request().size()), 32u);
    EXPECT_TRUE(small.too_long()) << "a reader of a smaller limit";
}

}  // namespace
