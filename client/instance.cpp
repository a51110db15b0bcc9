// The process's client context and its flags (client/client.h has the table of the flags).
#include "client/client.h"

namespace zr {

namespace {

ntrip_client the_client = [] {
    ntrip_client c{};
    c.sk = NTRIP_NO_SOCKET;
    return c;
}();
std::atomic<run_phase> started{phase_stopped};
std::atomic<bool> running{false};
std::atomic<zr_ntrip_callback> callback{nullptr};

}  // namespace

ntrip_client *client_instance() { return &the_client; }
std::atomic<run_phase> &ntrip_started() { return started; }
std::atomic<bool> &ntrip_running() { return running; }
std::atomic<zr_ntrip_callback> &rtcm_callback() { return callback; }

}  // namespace zr
