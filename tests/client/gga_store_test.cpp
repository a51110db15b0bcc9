// The GGA store: what is accepted, what is refused, and its lock under a concurrent stop.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "client/client.h"
#include "client_fixture.h"
#include "client_settings.h"
#include "link/gga_store.h"
#include "log_capture.h"
#include "zr_ntrip.h"

using zr_test::good_settings;
using zr_test::ignore_rtcm;
using zr_test::log_capture;

using gga_store = zr_test::client_fixture;

namespace {

// The store's own lines: the worker of a started client logs at its own pace beside them.
std::vector<std::string> store_lines(const log_capture &cap) {
    std::vector<std::string> out;
    for (const auto &l : cap.lines()) {
        const int number = std::atoi(l.c_str());
        if (number == 60 || number == 564 || number == 568 || number == 572) out.push_back(l);
    }
    return out;
}

// The library's client's stored sentence.
std::string stored_sentence() {
    char sentence[zr::gga_capacity];
    zr::gga_store_copy(zr::client_instance(), sentence);
    return sentence;
}

}  // namespace

TEST_F(gga_store, before_start_is_refused_and_logged) {
    zr_ntrip_setUserAgreePrivacy(1);
    log_capture cap(0);
    cap.clear();
    EXPECT_EQ(zr_ntrip_send_nmea("$GPGGA,early*00"), 0);
    EXPECT_EQ(cap.lines(),
              (std::vector<std::string>{"60 [INTERFACE] zr_ntrip_send_nmea, $GPGGA,early*00",
                                        "564 [NTRIP] ntrip not init"}));
    EXPECT_EQ(stored_sentence(), "");
}

TEST_F(gga_store, sizes_and_refusals_table) {
    zr_ntrip_setUserAgreePrivacy(1);
    ntrip_settings s = good_settings();
    ASSERT_EQ(zr_ntrip_start(&s, &ignore_rtcm), 1);
    log_capture cap(0, zr_test::capture_from::this_thread);
    const std::string s511(511, 'g');
    const std::string s512(512, 'h');
    const std::string s2000(2000, 'i');
    struct row {
        const char *what;
        const char *sentence;
        int32_t result;
        const char *line;  // the NTRIP line after the INTERFACE line, or null
    };
    const row rows[] = {
        {"511 characters", s511.c_str(), 1, nullptr},
        {"512 characters", s512.c_str(), -2, "572 [NTRIP] gga is too long, size:512"},
        {"2000 characters", s2000.c_str(), -2, "572 [NTRIP] gga is too long, size:2000"},
        {"empty", "", -1, "568 [NTRIP] gga not valid"},
        {"missing", nullptr, -1, "568 [NTRIP] gga not valid"},
        {"ordinary", "$GPGGA,1*00\r\n", 1, nullptr},
    };
    std::string stored;
    for (const auto &r : rows) {
        cap.clear();
        EXPECT_EQ(zr_ntrip_send_nmea(r.sentence), r.result) << r.what;
        auto lines = store_lines(cap);
        ASSERT_FALSE(lines.empty()) << r.what;
        EXPECT_EQ(lines[0].substr(0, 40).rfind("60 [INTERFACE] zr_ntrip_send_nmea, ", 0), 0u);
        if (r.sentence == nullptr) EXPECT_EQ(lines[0], "60 [INTERFACE] zr_ntrip_send_nmea, (null)");
        if (r.line != nullptr) {
            ASSERT_EQ(lines.size(), 2u) << r.what;
            EXPECT_EQ(lines[1], r.line) << r.what;
        } else {
            EXPECT_EQ(lines.size(), 1u) << r.what;
        }
        if (r.result == 1) stored = r.sentence;
        EXPECT_EQ(stored_sentence(), stored) << "after " << r.what;
    }
    EXPECT_EQ(zr_ntrip_stop(), 1);
    EXPECT_EQ(stored_sentence(), stored) << "a stop must keep the stored sentence";
}

// Application threads keep handing in sentences while another thread starts and stops the
// client: the lock they take must never be destroyed under them (run under ASan and TSan).
TEST_F(gga_store, sentences_during_start_and_stop_never_meet_a_dead_lock) {
    zr_ntrip_setUserAgreePrivacy(1);
    ntrip_settings s = good_settings();
    std::atomic<bool> done{false};
    std::atomic<int> stored{0};
    auto feeder = [&] {
        while (!done.load()) {
            int32_t r = zr_ntrip_send_nmea("$GPGGA,race*00");
            EXPECT_TRUE(r == 1 || r == 0) << r;
            if (r == 1) stored.fetch_add(1);
        }
    };
    std::thread a(feeder), b(feeder);
    // A failed step ends the loop, never the test: the feeders are joined first.
    int32_t started = 1, stopped = 1;
    int round = 0;
    for (; round < 40 && started == 1 && stopped == 1; ++round) {
        started = zr_ntrip_start(&s, &ignore_rtcm);
        zr_sleep_ms(1);
        if (started == 1) stopped = zr_ntrip_stop();
    }
    done = true;
    a.join();
    b.join();
    EXPECT_EQ(started, 1) << "start of round " << round;
    EXPECT_EQ(stopped, 1) << "stop of round " << round;
    EXPECT_GT(stored.load(), 0);
}
