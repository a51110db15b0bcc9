// What the frame decoder's tests share: frames sealed with OpenSSL's libcrypto (so that a
// fault in the library's own cipher cannot hide a fault of the decoder; sealed_frame.h), a
// decoder owned by the test that keeps its own deliveries, a recorder of the decoder's log
// lines, and a fixture that gives every test a fresh decoder and the log.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "build_key.h"
#include "client/client.h"
#include "client/frames.h"
#include "pattern.h"
#include "sealed_frame.h"
#include "zr_platform.h"

namespace zr_test {

inline key16 key_of(const char (&text)[17]) {
    key16 k{};
    for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<uint8_t>(text[i]);
    return k;
}

inline bytes join(std::initializer_list<bytes> parts) {
    bytes all;
    for (const auto &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A decoder of the test's own, started with a key, that keeps what it delivers. It is the
// target of its own sink, so it stays where it was made.
struct test_decoder {
    explicit test_decoder(const key16 &key = build_key()) { start(key); }
    test_decoder(const test_decoder &) = delete;
    test_decoder &operator=(const test_decoder &) = delete;

    void start(const key16 &key) {
        uint8_t k[zr::cipher_key_size];
        std::memcpy(k, key.data(), sizeof k);
        state->start(k, &collect, this);
    }
    void feed(const bytes &b) { state->feed(b.data(), static_cast<int32_t>(b.size())); }
    static void collect(void *target, const uint8_t *data, uint32_t length) {
        static_cast<test_decoder *>(target)->deliveries.emplace_back(data, data + length);
    }

    // 40 KiB: on the heap, all zero as a decoder at load.
    std::unique_ptr<zr::frame_decoder> state = std::make_unique<zr::frame_decoder>();
    std::vector<bytes> deliveries;
};

// The decoder's log lines, gathered by a plain function as the library's log wants.
struct recorder {
    static std::vector<std::string> &lines() {
        static std::vector<std::string> l;
        return l;
    }
    // Only the decoder's lines ("7xx [NTRIP] process_enc_rtcm..."): the client's start and
    // the log's own lines are not what these tests look at.
    static void on_log(const char *line, uint32_t length) {
        std::string s(line, length);
        if (s.find("] process_enc_rtcm") != std::string::npos) lines().push_back(s);
    }
};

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

// A fresh decoder of the test's own under the build key, with every log line on.
class frames_fixture : public ::testing::Test {
  protected:
    void SetUp() override {
        zr_ntrip_log_start(0, &recorder::on_log);
        clear();
    }
    void TearDown() override { zr_ntrip_log_stop(); }

    void feed(const bytes &b) { decoder.feed(b); }
    std::vector<bytes> &deliveries() { return decoder.deliveries; }
    static std::vector<std::string> &lines() { return recorder::lines(); }
    void clear() {
        decoder.deliveries.clear();
        recorder::lines().clear();
    }
    const zr::frame_decoder &state() const { return *decoder.state; }
    void expect_idle(const char *when) const {
        EXPECT_EQ(state().frame_fill, 0u) << "frame_fill " << when;
        EXPECT_EQ(state().rtcm_len, 0u) << "rtcm_len " << when;
    }

    test_decoder decoder;
};

}  // namespace zr_test
