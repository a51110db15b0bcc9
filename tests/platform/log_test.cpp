// The diagnostic log: filter, line format, cut, start and stop lines, hex dump.
#include <gtest/gtest.h>

#include <string>

#include "log_capture.h"
#include "zr_platform.h"

using zr_test::log_capture;

// The first print runs before the capture exists, so the capture that is made next must not
// receive it late.
TEST(log, nothing_is_delivered_at_load) {
    // Installing no callback: nothing can arrive; the threshold at load is 4.
    zr_ntrip_log_print(3, 1, "T", "at load");
    log_capture cap(4);  // threshold 4 keeps the start line out
    // Levels 0 and 3 are the two ends of the range below the threshold of 4, and both must be held
    // back.
    zr_ntrip_log_print(0, 2, "T", "level 0");
    zr_ntrip_log_print(3, 3, "T", "level 3");
    EXPECT_TRUE(cap.lines().empty());
}

// A line passes when its level, compared as unsigned, is at least the threshold. Level 4 is the
// exception: it is refused at threshold 0 and even at threshold 4, where the two are equal.
TEST(log, threshold_and_level_table) {
    struct row {
        uint32_t threshold;
        int32_t level;
        bool delivered;
    };
    const row rows[] = {
        {0, 0, true},
        {0, 3, true},
        {0, 4, false},
        {1, 0, false},
        {1, 1, true},
        {2, 1, false},
        {2, 2, true},
        {3, 2, false},
        {3, 3, true},
        {4, 3, false},
        {4, 4, false},
        {0xFFFFFFFFu, 3, false},
        {0xFFFFFFFFu, 0, false},
        // A negative level compares as a very large unsigned number: it passes every threshold.
        {0, -1, true},
        {3, -1, true},
        {4, -1, true},
        {0xFFFFFFFFu, -1, true},
    };
    for (const auto &r : rows) {
        log_capture cap(r.threshold);
        // Thresholds 0 and 1 also let the level 1 start line through, so it is dropped before the
        // line under test is printed.
        cap.clear();
        zr_ntrip_log_print(r.level, 7, "TAG", "x");
        EXPECT_EQ(cap.contains("7 [TAG  ] x"), r.delivered)
            << "threshold " << r.threshold << " level " << r.level;
    }
}

TEST(log, prefix_pads_short_tags_and_keeps_long_ones) {
    log_capture cap(0);
    // Without this the start line would be the first of four, and every index below would be off
    // by one.
    cap.clear();
    zr_ntrip_log_print(1, 282, "NTRIP", "ntrip_client_controller start!");
    zr_ntrip_log_print(1, 5, "abc", "m %d %s", 42, "z");
    zr_ntrip_log_print(3, 1147, "ZR_SOCKET", "e");
    auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "282 [NTRIP] ntrip_client_controller start!");
    // The prefix "282 [NTRIP] " is 12 characters and the message 30, so 42 shows that no line end
    // is added.
    EXPECT_EQ(lines[0].size(), 42u);
    EXPECT_EQ(lines[1], "5 [abc  ] m 42 z");
    EXPECT_EQ(lines[2], "1147 [ZR_SOCKET] e");
}

// A line never grows past 1021 characters, whether the message or the tag is too long.
TEST(log, overlong_lines_are_cut_to_1021_characters) {
    struct row {
        const char *what;
        std::string tag;
        std::string message;
        std::string head;
    };
    // In the first row the prefix takes 11 characters, which leaves room for 1010 of the 3000 q's.
    // In the second, "12 [" takes 4 and 1017 t's fill the rest, so neither the closing bracket nor
    // the message appears.
    const row rows[] = {
        {"long message", "NTRIP", std::string(3000, 'q'), "12 [NTRIP] qqq"},
        {"tag longer than the line", std::string(5000, 't'), "message", "12 [ttt"},
    };
    for (const auto &r : rows) {
        log_capture cap(0);
        cap.clear();
        zr_ntrip_log_print(1, 12, r.tag.c_str(), "%s", r.message.c_str());
        auto lines = cap.lines();
        ASSERT_EQ(lines.size(), 1u) << r.what;
        EXPECT_EQ(lines[0].size(), 1021u) << r.what;
        EXPECT_EQ(lines[0].substr(0, r.head.size()), r.head) << r.what;
    }
}

TEST(log, start_and_stop_lines) {
    log_capture cap(1);
    EXPECT_TRUE(cap.contains("37 [NTRIP_LOG] zr_ntrip_log_start, level:1"));
    zr_ntrip_log_stop();
    auto lines = cap.lines();
    ASSERT_FALSE(lines.empty());
    // The stop line still reaches the callback, so delivery ends after it and not before.
    EXPECT_EQ(lines.back(), "44 [NTRIP_LOG] zr_ntrip_log_stop");
    // Level 3 passes the threshold of 1, so only the stop can hold this line back.
    zr_ntrip_log_print(3, 1, "T", "after stop");
    EXPECT_EQ(cap.lines().size(), lines.size()) << "a stopped log delivered a line";
}

TEST(log, start_results_and_threshold_3_sends_no_start_line) {
    log_capture cap(3);
    EXPECT_TRUE(cap.lines().empty()) << "the start line is level 1";
    zr_ntrip_log_print(1, 1, "T", "info");
    zr_ntrip_log_print(3, 2, "T", "error");
    EXPECT_EQ(cap.lines(), std::vector<std::string>{"2 [T    ] error"});
    EXPECT_EQ(zr_ntrip_log_start(3, &log_capture::receive), 1);
}

TEST(log, null_callback_changes_only_the_threshold) {
    log_capture cap(3);
    // The result is 0 for a null callback and 1 when one is given, yet the threshold changes here
    // all the same.
    EXPECT_EQ(zr_ntrip_log_start(0, nullptr), 0);
    cap.clear();
    // Threshold 3 would refuse both lines, so their arrival proves the new threshold as well as
    // the kept callback.
    zr_ntrip_log_print(0, 1, "T", "zero");
    zr_ntrip_log_print(2, 2, "T", "two");
    EXPECT_EQ(cap.lines().size(), 2u) << "the old callback must stay, now at threshold 0";
}

TEST(log, hex_dump_goes_to_standard_output) {
    const unsigned char bytes[] = {0x01, 0xAB};
    testing::internal::CaptureStdout();
    int rc = zr_log_hex("rx", bytes, 2);
    // A length of zero or less reads no bytes but still prints the label and the line end.
    zr_log_hex("none", bytes, 0);
    zr_log_hex("neg", bytes, -3);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_GE(rc, 0);
    // Each byte is two upper-case digits and a space, the last byte included.
    EXPECT_EQ(out, "rx:01 AB \r\nnone:\r\nneg:\r\n");
}
