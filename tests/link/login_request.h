// The request the client must send, byte for byte: login_request.http holds it for the fixed
// settings (link_settings{}) as the caster must receive it, CR LF ends and all, with the place
// of the encrypted credential marked. Only the credential is computed here, by OpenSSL under
// the build's key; for other settings their values take the place of the fixed ones.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "build_key.h"
#include "link_fixture.h"
#include "loopback_caster.h"

namespace zr_test {

// The file as committed (git keeps its bytes: .gitattributes).
inline std::string login_request_file() {
    std::ifstream in(ZR_LOGIN_REQUEST_FILE, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(text.empty()) << "cannot read " << ZR_LOGIN_REQUEST_FILE;
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        EXPECT_TRUE(at > 0 && text[at - 1] == '\r')
            << ZR_LOGIN_REQUEST_FILE << ": a line ends without CR at byte " << at;
    return text;
}

// Replaces the one `from` of text by `to`.
inline void replace_once(std::string &text, const std::string &from, const std::string &to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << "\"" << from << "\" is not in " << ZR_LOGIN_REQUEST_FILE;
    ASSERT_EQ(text.find(from, at + 1), std::string::npos) << "\"" << from << "\" twice";
    text.replace(at, from.size(), to);
}

// Gives the header line `name` the value `value`.
inline void set_header(std::string &text, const std::string &name, const std::string &value) {
    const std::string head = "\r\n" + name + ": ";
    const size_t at = text.find(head);
    ASSERT_NE(at, std::string::npos) << name << " is not in " << ZR_LOGIN_REQUEST_FILE;
    const size_t from = at + head.size();
    text.replace(from, text.find("\r\n", from) - from, value);
}

inline std::string expected_request(const link_settings &s) {
    std::string text = login_request_file();
    replace_once(text, "/" + link_settings{}.mountpoint + " ", "/" + s.mountpoint + " ");
    set_header(text, "Broadcast-Interval", std::to_string(s.broadcast_interval));
    set_header(text, "deviceId", s.device_id);
    set_header(text, "deviceType", s.device_type);
    replace_once(text, "<credential>",
                 loopback_caster::credential_for(s.user, s.passwd, build_key()));
    return text;
}

}  // namespace zr_test
