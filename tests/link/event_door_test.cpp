// The one door events go through: the cause a lost link is given for each failure the link
// reports, and the guards that keep events from the application once the client is closed
// or on any thread but the worker. The test's thread stands in for the worker.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "link/context.h"
#include "link/events.h"
#include "link_fixture.h"
#include "zr_socket.h"

using namespace zr_test;

namespace {

struct raised {
    int32_t kind, state, cause, code;
    std::string reason;
};

std::mutex raised_mutex;
std::vector<raised> raised_events;

void on_event(const zr_ntrip_event *e) {
    std::lock_guard<std::mutex> g(raised_mutex);
    raised_events.push_back({e->kind, e->state, e->cause, e->code, e->reason});
}

std::vector<raised> taken() {
    std::lock_guard<std::mutex> g(raised_mutex);
    std::vector<raised> out;
    out.swap(raised_events);
    return out;
}

// This thread raises events into raised_events for the life of the object.
struct as_worker {
    explicit as_worker(bool worker = true) {
        taken();
        zr::event_callback().store(&on_event);
        zr::event_worker_thread(worker);
    }
    ~as_worker() {
        zr::event_worker_thread(false);
        zr::event_callback().store(nullptr);
    }
};

// What the link reports when it gives a link up (the socket layer's code and, for a failed
// receive, the receive's own error) and the cause the application is told.
TEST(event_door, each_failure_gives_its_cause) {
    struct row {
        const char *name;
        int32_t code;
        int32_t platform_error;
        int32_t cause;
    };
    const row rows[] = {
        {"receive time-out", ZR_SK_ERR_TIMEOUT, 0, ZR_NTRIP_LOST_SILENCE},
        {"peer closed", ZR_SK_ERR_CLOSED, 0, ZR_NTRIP_LOST_CLOSED},
        {"send: connection reset", ECONNRESET, 0, ZR_NTRIP_LOST_RESET},
        {"send: broken pipe", EPIPE, 0, ZR_NTRIP_LOST_RESET},
        {"receive failed: connection reset", ZR_SK_ERR_RECV, ECONNRESET, ZR_NTRIP_LOST_RESET},
        {"receive failed: broken pipe", ZR_SK_ERR_RECV, EPIPE, ZR_NTRIP_LOST_RESET},
        {"receive failed: another error", ZR_SK_ERR_RECV, EAGAIN, ZR_NTRIP_LOST_ERROR},
        {"EPERM", ZR_SK_ERR_EPERM, 0, ZR_NTRIP_LOST_ERROR},
        {"another error", ETIMEDOUT, 0, ZR_NTRIP_LOST_ERROR},
    };
    ntrip_client client{};
    client.sk = NTRIP_NO_SOCKET;
    zr::state_set(&client, NTRIP_STATE_INIT);
    as_worker worker;
    for (const row &r : rows) {
        zr::event_link_lost(&client, r.code, r.platform_error);
        const auto got = taken();
        ASSERT_EQ(got.size(), 1u) << r.name;
        EXPECT_EQ(got[0].kind, ZR_NTRIP_EVENT_LINK_LOST) << r.name;
        EXPECT_EQ(got[0].cause, r.cause) << r.name;
        EXPECT_EQ(got[0].code, r.code) << r.name;
    }
}

// A report on a connection whose sending side is shut down fails with EPIPE: a reset.
TEST(event_door, a_report_into_a_shut_connection_is_a_reset) {
    caster_link link;
    ASSERT_TRUE(link.log_in());
    ASSERT_EQ(::shutdown(link.client.c.sk, SHUT_WR), 0);
    as_worker worker;
    char why[256] = "";
    EXPECT_EQ(zr_gnss_ntrip_send_nmea(&link.client.c, "$GPGGA,2", why, sizeof why), 0);
    bool lost = false;
    for (const raised &e : taken()) {
        if (e.kind != ZR_NTRIP_EVENT_LINK_LOST) continue;
        lost = true;
        EXPECT_EQ(e.cause, ZR_NTRIP_LOST_RESET);
        EXPECT_EQ(e.code, EPIPE);
    }
    EXPECT_TRUE(lost) << "no LINK_LOST; reason: " << why;
}

// Once the client is closed, and on a thread that is not the worker, nothing is raised,
// whatever the step.
TEST(event_door, nothing_is_raised_for_a_closed_client_or_off_the_worker) {
    ntrip_client client{};
    client.sk = NTRIP_NO_SOCKET;
    const auto raise_each = [&client] {
        zr::event_raise(&client, ZR_NTRIP_EVENT_CONNECT_FAILED, 0, 61, "connect failed");
        zr::event_raise(&client, ZR_NTRIP_EVENT_RETRY_WAIT, 0, 1000);
        zr::event_link_lost(&client, ZR_SK_ERR_CLOSED);
        zr::event_login_refused(&client, "HTTP/1.1 401 Unauthorized\r\n", 27);
        zr::event_login_accepted(&client);
    };
    {
        as_worker worker;
        zr::state_set(&client, NTRIP_STATE_CONNECTED);
        raise_each();
        EXPECT_EQ(taken().size(), 5u) << "the worker of an open client raises every event";
        zr::state_set(&client, NTRIP_STATE_CLOSED);
        raise_each();
        EXPECT_TRUE(taken().empty()) << "events raised for a closed client";
    }
    {
        as_worker not_the_worker(false);
        zr::state_set(&client, NTRIP_STATE_CONNECTED);
        raise_each();
        EXPECT_TRUE(taken().empty()) << "events raised off the worker";
    }
}

}  // namespace
