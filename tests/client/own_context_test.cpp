// zr_ntrip_init and zr_ntrip_uninit on a context of the application's own leave the
// library's client alone: its running flag, and so zr_ntrip_ConnectState, do not move.
#include <gtest/gtest.h>

#include <cstring>

#include "client/client.h"
#include "client_settings.h"
#include "zr_ntrip.h"

using namespace zr_test;

namespace {

TEST(own_context, init_and_uninit_of_an_application_context_leave_the_running_flag) {
    const ntrip_settings s = good_settings();
    ntrip_client app;
    std::memset(&app, 0, sizeof app);
    app.sk = NTRIP_NO_SOCKET;

    ASSERT_EQ(zr_ntrip_init(&app, &s), 1);
    EXPECT_FALSE(zr::ntrip_running().load()) << "set by an application context's init";
    EXPECT_EQ(zr_ntrip_ConnectState(), 0);

    ASSERT_EQ(zr_ntrip_start_rtcm(&s, &ignore_rtcm), 1);
    ASSERT_EQ(zr_ntrip_uninit(&app), 1);
    EXPECT_TRUE(zr::ntrip_running().load()) << "cleared by an application context's uninit";
    EXPECT_NE(zr_ntrip_ConnectState(), 0);
    ASSERT_EQ(zr_ntrip_stop_rtcm(), 1);
    zr_mutex_destroy(&app.gga_lock);
}

}  // namespace
