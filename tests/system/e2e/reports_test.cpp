// Position reports from end to end: the first follows the login at once, then never two
// within 900 ms while data flows, a flood included (whose receives keep 5 ms apart); the
// sentence handed in last is the one sent; without a sentence the client retries once a
// second without receiving or logging in again.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e_fixture.h"

using namespace zr_test;

namespace {

// 80 frames, one every 50 ms: four seconds of data flowing.
caster_session four_seconds_of_frames() {
    return streaming(pattern(80 * 512), 512, session_end::linger, 50ms);
}

std::vector<zr_test::report_record> reports_of(const loopback_caster &caster, size_t connection) {
    std::vector<zr_test::report_record> out;
    for (const auto &r : caster.reports())
        if (r.connection == connection) out.push_back(r);
    return out;
}

TEST_F(e2e, first_report_follows_the_login_and_none_comes_within_900_ms) {
    loopback_caster caster(caster_with({four_seconds_of_frames()}));
    ASSERT_TRUE(caster.listening());
    const auto started = caster_clock::now();
    start(settings_for(caster.port()));
    ASSERT_TRUE(caster.wait_stream_written(0, 20s));

    const auto reports = reports_of(caster, 0);
    ASSERT_GE(reports.size(), 3u) << "data flowed for 4 s";
    // A report that waited for the 900 ms timer would come 900 ms or more after the login;
    // the bound leaves room for a slow login (the ARM legs run under emulation).
    EXPECT_LT(ms_between(started, reports[0].at), 850.0) << "the first report waited for a timer";
    for (size_t i = 1; i < reports.size(); ++i)
        EXPECT_GE(ms_between(reports[i - 1].at, reports[i].at), 750.0)
            << "reports " << i - 1 << " and " << i << " came too close";
    std::string all;
    for (size_t i = 0; i < reports.size(); ++i) all += gga;
    EXPECT_EQ(caster.reports_text(0), all) << "each report is the sentence, byte for byte";
    EXPECT_EQ(caster.connections(), 1u);
}

// A flood: the caster writes its frames as fast as the client takes them, so a pass comes
// every 5 ms or so. Still no receive takes a chunk sooner than 5 ms after the one before (the
// pause after a chunk), and no report goes out sooner than 900 ms after the one before.
// The lines numbered `number` logged before the first receive failure (line 317): those of
// the first login.
std::vector<timed_line> first_login(int number) {
    const auto ends = observed::get().numbered(317);
    std::vector<timed_line> lines = observed::get().numbered(number);
    if (!ends.empty())
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [&](const timed_line &l) { return l.at >= ends.front().at; }),
                    lines.end());
    return lines;
}

TEST_F(e2e, at_a_flood_receives_keep_5_ms_apart_and_reports_900_ms) {
    loopback_caster caster(caster_with({streaming(pattern(16 << 20), 1024)}));
    ASSERT_TRUE(caster.listening());
    // The caster seals the whole stream before its first write, which under an emulator takes
    // seconds: the interval of 10 lets the first receive wait 12 s for it, not 3.
    start(settings_for(caster.port(), 10));
    // Only the first login counts: a new one reports at once (the rate restarts). At the
    // pause bound the stream lasts about four seconds; should a loaded machine see the
    // silence end the login (line 317) before the reports came, what follows is left out.
    ASSERT_TRUE(eventually(
        [&] {
            return (first_login(617).size() >= 3 && first_login(327).size() >= 50) ||
                   !seen().numbered(317).empty();
        },
        30s));
    stop_ms();

    // 327 is logged once a receive has taken its chunk; the next receive's 5 ms count from
    // there, so the lines' own times are at least 5 ms apart whatever the machine's load.
    const auto chunks = first_login(327);
    ASSERT_GE(chunks.size(), 50u);
    size_t full = 0;
    size_t closest = 1;
    for (size_t i = 0; i < chunks.size(); ++i) {
        if (chunks[i].text.find(", len:20480") != std::string::npos) ++full;
        if (i > 0 && ms_between(chunks[i - 1].at, chunks[i].at) <
                         ms_between(chunks[closest - 1].at, chunks[closest].at))
            closest = i;
    }
    EXPECT_GE(full * 2, chunks.size()) << "most chunks were not full: no flood";
    EXPECT_GE(ms_between(chunks[closest - 1].at, chunks[closest].at), 5.0)
        << "chunks " << closest - 1 << " and " << closest << " of " << chunks.size();

    // 595 is logged when a due report begins, after the test of the time since the last
    // report (set once that report was sent, on the wall clock, in whole milliseconds).
    const auto reports = first_login(595);
    ASSERT_GE(reports.size(), 3u) << "reports of the first login";
    for (size_t i = 1; i < reports.size(); ++i)
        EXPECT_GE(ms_between(reports[i - 1].at, reports[i].at), 899.0)
            << "reports " << i - 1 << " and " << i << " came too close";
}

TEST_F(e2e, the_sentence_handed_in_last_is_the_one_sent) {
    loopback_caster caster(caster_with({four_seconds_of_frames()}));
    ASSERT_TRUE(caster.listening());
    const std::string first = "$GPGGA,first*00";
    const std::string skipped = "$GPGGA,skipped*00";
    const std::string last = "$GPGGA,last*00";
    start(settings_for(caster.port()), first.c_str());
    ASSERT_TRUE(caster.wait_reports(1, 5s));
    ASSERT_EQ(zr_ntrip_send_nmea(skipped.c_str()), 1);
    ASSERT_EQ(zr_ntrip_send_nmea(last.c_str()), 1);
    ASSERT_TRUE(caster.wait_reports(3, 10s));

    const auto reports = reports_of(caster, 0);
    EXPECT_EQ(reports[0].bytes, first);
    for (size_t i = 1; i < reports.size(); ++i) EXPECT_EQ(reports[i].bytes, last) << "report " << i;
}

TEST_F(e2e, without_a_sentence_the_client_retries_each_second_until_one_is_handed_in) {
    loopback_caster caster(caster_with({streaming(pattern(20 * 1024))}));
    ASSERT_TRUE(caster.listening());
    start(settings_for(caster.port()), nullptr);
    std::this_thread::sleep_for(3300ms);

    const auto fails = seen().numbered(296);
    const auto retries = seen().numbered(299);
    EXPECT_GE(fails.size(), 3u);
    EXPECT_LE(fails.size(), 5u);
    EXPECT_GE(retries.size(), 2u);
    EXPECT_LE(retries.size(), 4u);
    for (size_t i = 0; i < fails.size(); ++i) {
        EXPECT_EQ(fails[i].text.rfind("296 [NTRIP] zr_get_and_send_gga fail, ret:-1, ", 0), 0u)
            << fails[i].text;
        if (i > 0) EXPECT_GE(ms_between(fails[i - 1].at, fails[i].at), 900.0);
    }
    for (const auto &r : retries) EXPECT_EQ(r.text, "299 [NTRIP] gga not init, retry");
    EXPECT_TRUE(seen().numbered(312).empty()) << "the stream was read before any report";
    EXPECT_EQ(caster.connections(), 1u) << "the client logged in again";
    EXPECT_EQ(seen().delivery_count(), 0u);
    EXPECT_EQ(zr_ntrip_get_ConnectState(), NTRIP_STATE_AUTHENTICATED);

    // Handed in now, the sentence goes out at the next pass and the stream begins.
    const auto handed_in = caster_clock::now();
    ASSERT_EQ(zr_ntrip_send_nmea(gga), 1);
    ASSERT_TRUE(caster.wait_reports(1, 5s));
    EXPECT_LT(ms_between(handed_in, caster.reports()[0].at), 1500.0);
    EXPECT_EQ(caster.reports_text(0).substr(0, std::strlen(gga)), gga);
    ASSERT_TRUE(eventually([&] { return seen().delivery_count() == 20; }, 10s))
        << seen().delivery_count() << " of 20 frames delivered";
    EXPECT_EQ(caster.connections(), 1u);
}

}  // namespace
