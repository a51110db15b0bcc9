// The tests' loopback caster reads a request under the strict rules: one the library must
// never send is answered 400 Bad Request and its record names the fault; a well-formed one
// is served as usual.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "loopback_caster.h"

namespace {

using namespace std::chrono_literals;
using zr_test::loopback_caster;

// Sends text to the caster on loopback and answers what came back until the caster closed
// or (for an accepted login, which stays open) the limit passed.
std::string exchange(uint16_t port, const std::string &text) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string got;
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size())) {
        const auto until = std::chrono::steady_clock::now() + 3s;
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char chunk[256];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            got.append(chunk, static_cast<size_t>(n));
        }
    }
    if (fd >= 0) ::close(fd);
    return got;
}

TEST(test_caster_request, a_malformed_request_is_answered_400_and_its_fault_recorded) {
    zr_test::caster_config config;
    config.key = {'t', 'e', 's', 't', '-', 'c', 'a', 's', 't', 'e', 'r', '-', 'k', 'e', 'y', '!'};
    config.user = "rover7";
    config.password = "secret";
    const std::string auth =
        "Authorization: Basic " + loopback_caster::credential_for("rover7", "secret", config.key);
    const struct {
        const char *name;
        std::string request;
        std::string answer;
        const char *fault;  // a part of the recorded fault; "" for none
        const char *user;   // as recorded: the fields are read all the same
    } rows[] = {
        {"well formed", "GET /M HTTP/1.1\r\ndeviceId: d\r\n" + auth + "\r\n\r\n",
         loopback_caster::answer_text(zr_test::caster_answer::icy_ok), "", "rover7"},
        {"a bare LF", "GET /M HTTP/1.1\r\ndeviceId: d\n" + auth + "\r\n\r\n",
         loopback_caster::bad_request_text(), "LF without CR", "rover7"},
        {"a header twice", "GET /M HTTP/1.1\r\ndeviceId: d\r\nDeviceId: e\r\n" + auth + "\r\n\r\n",
         loopback_caster::bad_request_text(), "comes twice", "rover7"},
        {"a header without ':'", "GET /M HTTP/1.1\r\ndeviceId d\r\n" + auth + "\r\n\r\n",
         loopback_caster::bad_request_text(), "no ':'", "rover7"},
        {"a credential not Base64", "GET /M HTTP/1.1\r\nAuthorization: Basic ab$d\r\n\r\n",
         loopback_caster::bad_request_text(), "not Base64", ""},
    };
    for (const auto &row : rows) {
        loopback_caster caster(config);
        ASSERT_TRUE(caster.listening());
        EXPECT_EQ(exchange(caster.port(), row.request), row.answer) << row.name;
        ASSERT_TRUE(caster.wait_sessions_ended(1, 10s)) << row.name;
        const zr_test::login_record login = caster.logins().at(0);
        EXPECT_EQ(login.request, row.request) << row.name;
        if (*row.fault == '\0') EXPECT_EQ(login.fault, "") << row.name;
        else
            EXPECT_NE(login.fault.find(row.fault), std::string::npos)
                << row.name << ": the fault is \"" << login.fault << "\"";
        EXPECT_EQ(login.accepted, *row.fault == '\0') << row.name;
        EXPECT_EQ(login.user, row.user) << row.name;
    }
}

}  // namespace
