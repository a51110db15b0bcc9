// The fixture of every test that drives the process's client through the application
// interface. Each test finds the process as it is at load (no consent, client stopped, no
// log callback, an empty GGA store) and leaves it so, whatever it did and wherever it
// failed: the tests of one program pass in any order, all in one process or each alone.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "client/client.h"
#include "client_settings.h"
#include "link/gga_store.h"
#include "zr_ntrip.h"
#include "zr_platform.h"

namespace zr_test {

class client_fixture : public ::testing::Test {
  protected:
    void SetUp() override {
        // Without consent every gated call answers -1.
        ASSERT_EQ(zr_ntrip_get_ConnectState(), -1) << "a test before this one left consent on";
        ASSERT_FALSE(zr::client_phase().load()) << "a test before this one left the client started";
    }
    void TearDown() override {
        zr_ntrip_log_stop();
        zr_ntrip_setUserAgreePrivacy(1);
        zr_ntrip_stop();  // 0 when the client is not started
        zr_ntrip_setUserAgreePrivacy(0);
        zr::gga_store_clear(zr::client_instance());
    }
};

}  // namespace zr_test
