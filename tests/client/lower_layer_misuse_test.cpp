// The client operations beneath the application interface, called out of turn: they share
// the interface's phase word, so at most one worker exists, whichever layer starts it, and
// every stop joins the one that runs.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "client_fixture.h"
#include "client_settings.h"
#include "log_capture.h"
#include "proc_counts.h"
#include "zr_ntrip.h"

using namespace std::chrono_literals;
using zr_test::good_settings;
using zr_test::ignore_rtcm;
using zr_test::log_capture;

namespace {

struct step {
    const char *call;
    int32_t answer;
    const char *line;  // a line the call must write (nullptr: none checked)
};

int32_t run(const std::string &call) {
    static const ntrip_settings s = good_settings();
    if (call == "zr_ntrip_start") return zr_ntrip_start(&s, &ignore_rtcm);
    if (call == "zr_ntrip_stop") return zr_ntrip_stop();
    if (call == "zr_ntrip_start_rtcm") return zr_ntrip_start_rtcm(&s, &ignore_rtcm);
    if (call == "zr_ntrip_stop_rtcm") return zr_ntrip_stop_rtcm();
    ADD_FAILURE() << "no such call " << call;
    return 99;
}

using lower_layer = zr_test::client_fixture;

TEST_F(lower_layer, misuse_keeps_one_worker_and_one_phase) {
    const char *busy = "527 [NTRIP] zr_ntrip_start_rtcm fail, already start";
    const char *already_start = "20 [INTERFACE] zr_ntrip already start";
    const char *already_stop = "49 [INTERFACE] zr_ntrip already stop";
    struct row {
        const char *name;
        std::vector<step> steps;
        size_t workers;  // workers started over the whole row
    };
    const std::vector<row> rows = {
        {"start_rtcm twice",
         {{"zr_ntrip_start_rtcm", 1, nullptr},
          {"zr_ntrip_start_rtcm", 0, busy},
          {"zr_ntrip_stop_rtcm", 1, nullptr}},
         1},
        {"stop_rtcm without a start",
         {{"zr_ntrip_stop_rtcm", 1, "452 [NTRIP] zr_ntrip not init"}},
         0},
        {"stop_rtcm, then zr_ntrip_stop",
         {{"zr_ntrip_start", 1, nullptr},
          {"zr_ntrip_stop_rtcm", 1, nullptr},
          {"zr_ntrip_stop", 0, already_stop}},
         1},
        {"start_rtcm, then zr_ntrip_start and zr_ntrip_stop",
         {{"zr_ntrip_start_rtcm", 1, nullptr},
          {"zr_ntrip_start", 0, already_start},
          {"zr_ntrip_stop", 1, "54 [INTERFACE] zr_ntrip_stop"},
          {"zr_ntrip_stop_rtcm", 1, nullptr}},
         1},
        {"zr_ntrip_start, then start_rtcm",
         {{"zr_ntrip_start", 1, nullptr},
          {"zr_ntrip_start_rtcm", 0, busy},
          {"zr_ntrip_stop", 1, nullptr},
          {"zr_ntrip_stop", 0, already_stop}},
         1},
    };
    zr_ntrip_setUserAgreePrivacy(1);
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        const int threads = zr_test::threads_at_rest();
        const int descriptors = zr_test::proc_entries("/proc/self/fd");
        {
            log_capture log(1);
            for (const step &st : r.steps) {
                const size_t from = log.lines().size();
                EXPECT_EQ(run(st.call), st.answer) << st.call;
                if (st.line != nullptr)
                    EXPECT_GE(log.index_of(st.line, from), 0) << st.call << ": " << st.line;
            }
            // Every row ends stopped, so every worker it made has been joined and has
            // written its first line.
            EXPECT_EQ(log.numbered(282).size(), r.workers) << "workers started";
            EXPECT_EQ(zr_ntrip_get_ConnectState(), 0) << "the row leaves the client running";
        }
        EXPECT_TRUE(zr_test::threads_back_to(threads)) << "a worker is left";
        EXPECT_EQ(zr_test::proc_entries("/proc/self/fd"), descriptors) << "descriptors left open";
    }
}

}  // namespace
