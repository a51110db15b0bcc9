// What the frame decoder's tests share: frames sealed with OpenSSL's libcrypto (so that a
// fault in the library's own cipher cannot hide a fault of the decoder; sealed_frame.h), a
// recorder of the deliveries and of the decoder's log lines, and a fixture that installs both.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "build_key.h"
#include "client/client.h"
#include "client/frames.h"
#include "sealed_frame.h"
#include "zr_platform.h"

namespace zr_test {

inline key16 key_of(const char (&text)[17]) {
    key16 k{};
    for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<uint8_t>(text[i]);
    return k;
}

// Bytes of a fixed pattern, unlike for every length and start.
inline bytes pattern(size_t n, uint32_t start = 1) {
    bytes b(n);
    uint32_t x = start * 2654435761u + 1;
    for (auto &v : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = static_cast<uint8_t>(x);
    }
    return b;
}

inline bytes join(std::initializer_list<bytes> parts) {
    bytes all;
    for (const auto &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Deliveries and the decoder's log lines, gathered by plain functions as the library wants.
struct recorder {
    static std::vector<bytes> &deliveries() {
        static std::vector<bytes> d;
        return d;
    }
    static std::vector<std::string> &lines() {
        static std::vector<std::string> l;
        return l;
    }
    static void on_rtcm(const char *data, uint32_t length) {
        const auto *p = reinterpret_cast<const uint8_t *>(data);
        deliveries().emplace_back(p, p + length);
    }
    // Only the decoder's lines ("7xx [NTRIP] process_enc_rtcm..."): the client's start and
    // the log's own lines are not what these tests look at.
    static void on_log(const char *line, uint32_t length) {
        std::string s(line, length);
        if (s.find("] process_enc_rtcm") != std::string::npos) lines().push_back(s);
    }
    static void clear() {
        deliveries().clear();
        lines().clear();
    }
};

inline void feed(const bytes &b) {
    zr::process_enc_rtcm(b.data(), static_cast<int32_t>(b.size()));
}

inline std::string hex_head(const bytes &b, size_t n = 24) {
    std::string s;
    char part[4];
    for (size_t i = 0; i < b.size() && i < n; ++i) {
        std::snprintf(part, sizeof part, "%02X ", b[i]);
        s += part;
    }
    if (b.size() > n) s += "...";
    return s;
}

// A fresh decoder with the recorder as the application's callback and every log line on.
class frames_fixture : public ::testing::Test {
protected:
    void SetUp() override {
        zr::frames_reset();
        recorder::clear();
        zr::rtcm_callback().store(&recorder::on_rtcm);
        zr_ntrip_log_start(0, &recorder::on_log);
        recorder::clear();
    }
    void TearDown() override {
        zr_ntrip_log_stop();
        zr::rtcm_callback().store(nullptr);
    }
    static void expect_idle(const char *when) {
        zr::frames_view v = zr::frames_inspect();
        EXPECT_EQ(v.frame_fill, 0u) << "frame_fill " << when;
        EXPECT_EQ(v.rtcm_len, 0u) << "rtcm_len " << when;
    }
};

}  // namespace zr_test
