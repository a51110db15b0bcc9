// The statistics from end to end: after a scripted run with a reconnection, every figure
// against the caster's record (logins, bytes and frames written, the RTCM 3 messages of the
// stream by type, built here with their CRC-24Q computed bit by bit); refusals counted as the
// caster made them; the record's size rule; snapshots read while the worker counts, from an
// application thread and from the correction callback.
#include <gtest/gtest.h>

#include <map>

#include "e2e_fixture.h"

using namespace zr_test;

namespace {

// CRC-24Q, one bit at a time (polynomial 0x1864CFB, initial 0).
uint32_t crc24q_bitwise(const std::vector<uint8_t> &bytes) {
    uint32_t crc = 0;
    for (uint8_t b : bytes) {
        crc ^= static_cast<uint32_t>(b) << 16;
        for (int i = 0; i < 8; ++i) {
            crc <<= 1;
            if (crc & 0x1000000) crc ^= 0x1864CFB;
        }
    }
    return crc & 0xFFFFFF;
}

// One RTCM 3 message of the type, with `length` payload bytes (the type in the first 12 bits).
std::vector<uint8_t> message(uint16_t type, size_t length, uint8_t fill) {
    std::vector<uint8_t> m{0xD3, static_cast<uint8_t>(length >> 8),
                           static_cast<uint8_t>(length & 0xFF)};
    std::vector<uint8_t> payload(length, fill);
    payload[0] = static_cast<uint8_t>(type >> 4);
    payload[1] = static_cast<uint8_t>((type & 0x0F) << 4 | (fill & 0x0F));
    m.insert(m.end(), payload.begin(), payload.end());
    const uint32_t crc = crc24q_bitwise(m);
    m.push_back(static_cast<uint8_t>(crc >> 16));
    m.push_back(static_cast<uint8_t>(crc >> 8));
    m.push_back(static_cast<uint8_t>(crc));
    return m;
}

// A stream of messages of these types, repeated `epochs` times, zero-filled to whole frames.
std::vector<uint8_t> rtcm_stream(const std::vector<uint16_t> &types, int epochs, size_t frame) {
    std::vector<uint8_t> out;
    for (int e = 0; e < epochs; ++e)
        for (size_t i = 0; i < types.size(); ++i) {
            const auto m = message(types[i], 20 + 7 * i, static_cast<uint8_t>(e * 16 + i));
            out.insert(out.end(), m.begin(), m.end());
        }
    out.resize((out.size() + frame - 1) / frame * frame, 0);
    return out;
}

zr_ntrip_statistics statistics_now() {
    zr_ntrip_statistics s;
    std::memset(&s, 0, sizeof s);
    EXPECT_EQ(zr_ntrip_get_statistics(&s, sizeof s), ZR_NTRIP_OK);
    return s;
}

std::map<uint32_t, uint32_t> types_of(const zr_ntrip_statistics &s) {
    std::map<uint32_t, uint32_t> out;
    for (uint32_t i = 0; i < s.rtcm_type_count; ++i)
        out[s.rtcm_types[i].type] += s.rtcm_types[i].count;
    return out;
}

constexpr size_t frame_payload = 48;  // whole cipher blocks: a delivery is the payload

using statistics = e2e;

TEST_F(statistics, a_run_with_a_reconnection_gives_the_casters_figures) {
    const auto first = rtcm_stream({1005, 1077, 1087}, 4, frame_payload);
    const auto second = rtcm_stream({1077, 1087, 1127, 1230}, 3, frame_payload);
    caster_session closing = streaming(first, frame_payload, session_end::close_after_stream);
    closing.close_delay = 300ms;  // the close finds the client waiting in its receive
    loopback_caster caster(caster_with({closing, streaming(second, frame_payload)}));
    ASSERT_TRUE(caster.listening());
    const auto started = caster_clock::now();
    start(settings_for(caster.port()));
    const size_t frames = (first.size() + second.size()) / frame_payload;
    ASSERT_TRUE(eventually([&] { return seen().delivery_count() >= frames; }, 20s))
        << seen().delivery_count() << " of " << frames << " frames";
    ASSERT_TRUE(caster.wait_stream_written(1, 5s));
    std::this_thread::sleep_for(100ms);  // the last counts follow the last delivery

    const zr_ntrip_statistics s = statistics_now();
    const auto since_start = ms_between(started, caster_clock::now());
    ASSERT_EQ(caster.connections(), 2u);
    EXPECT_EQ(s.size, sizeof s);
    EXPECT_EQ(s.state, NTRIP_STATE_STREAMING);
    EXPECT_EQ(s.logins, 2u);
    EXPECT_EQ(s.reconnections, 1u);
    EXPECT_EQ(s.links_lost, 1u);
    EXPECT_EQ(s.login_refusals, 0u);
    EXPECT_EQ(s.bytes_received, caster.wire(0).size() + caster.wire(1).size());
    const size_t written =
        caster.expected_deliveries(0).size() + caster.expected_deliveries(1).size();
    EXPECT_EQ(s.frames_received, written);
    EXPECT_EQ(s.frames_delivered, written);
    EXPECT_EQ(s.bytes_delivered, seen().delivered_bytes());
    EXPECT_EQ(s.bytes_delivered, first.size() + second.size());
    EXPECT_EQ(s.deliveries_dropped, 0u);
    EXPECT_EQ(s.rtcm_messages, 3u * 4 + 4u * 3);
    EXPECT_EQ(s.rtcm_crc_failures, 0u);
    EXPECT_EQ(types_of(s), (std::map<uint32_t, uint32_t>{
                               {1005, 4}, {1077, 7}, {1087, 7}, {1127, 3}, {1230, 3}}));
    EXPECT_EQ(s.rtcm_types_untracked, 0u);
    for (uint32_t i = 0; i < s.rtcm_type_count; ++i) {
        EXPECT_GE(s.rtcm_types[i].age_ms, 0) << s.rtcm_types[i].type;
        EXPECT_LT(s.rtcm_types[i].age_ms, 15000) << s.rtcm_types[i].type;
    }
    // 1005 came with the first login only: it is older than the types of the second.
    EXPECT_GT(s.rtcm_types[0].age_ms, s.rtcm_types[s.rtcm_type_count - 1].age_ms);
    EXPECT_GE(s.last_correction_age_ms, 100);
    EXPECT_LT(s.last_correction_age_ms, 5000);
    EXPECT_EQ(s.last_event_kind, ZR_NTRIP_EVENT_FIRST_CORRECTION);
    EXPECT_GE(s.last_event_age_ms, s.last_correction_age_ms);
    // Connected through both logins but for the pause between them (about a second).
    const double since_second_login =
        ms_between(caster.logins()[1].connected_at, caster_clock::now());
    EXPECT_GE(static_cast<double>(s.connected_ms), since_second_login - 50);
    EXPECT_LE(static_cast<double>(s.connected_ms), since_start - 900);

    // After the stop the figures of the run stay; the time connected stops growing.
    stop_ms();
    const zr_ntrip_statistics after = statistics_now();
    EXPECT_EQ(after.state, 0);
    EXPECT_EQ(after.frames_delivered, s.frames_delivered);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(statistics_now().connected_ms, after.connected_ms);
    // A new start counts from zero.
    start(settings_for(absent_port()));
    const zr_ntrip_statistics fresh = statistics_now();
    EXPECT_EQ(fresh.logins, 0u);
    EXPECT_EQ(fresh.frames_delivered, 0u);
    EXPECT_EQ(fresh.rtcm_type_count, 0u);
    EXPECT_EQ(fresh.last_correction_age_ms, -1);
}

caster_session refusing() {
    caster_session s;
    s.answer = caster_answer::custom;
    s.custom_answer = loopback_caster::unauthorized_text();
    s.end = session_end::close_after_answer;
    return s;
}

TEST_F(statistics, refusals_are_counted_as_the_caster_made_them) {
    loopback_caster caster(caster_with({refusing()}));
    ASSERT_TRUE(caster.listening());
    start(settings_for(caster.port()));
    ASSERT_TRUE(caster.wait_connections(3, 10s));
    // Counted when the answer is read: once the third refusal is in, the figures show it.
    ASSERT_TRUE(eventually([] { return statistics_now().login_refusals >= 3; }, 5s));
    const zr_ntrip_statistics s = statistics_now();
    const size_t logins = caster.connections();
    EXPECT_GE(s.login_refusals + 1, logins) << "a refusal the caster made was not counted";
    EXPECT_LE(s.login_refusals, logins);
    EXPECT_EQ(s.refusals_in_a_row, static_cast<int32_t>(s.login_refusals));
    EXPECT_EQ(s.logins, 0u);
    EXPECT_EQ(s.connected_ms, 0);
    EXPECT_EQ(s.last_correction_age_ms, -1);
}

TEST_F(statistics, the_record_is_written_up_to_the_size_given) {
    zr_ntrip_statistics s;
    std::memset(&s, 0xAB, sizeof s);
    EXPECT_EQ(zr_ntrip_get_statistics(&s, 4), ZR_NTRIP_OK);
    EXPECT_EQ(s.size, 4u);
    EXPECT_EQ(s.state, static_cast<int32_t>(0xABABABAB)) << "written beyond the size given";
    // An older app's shorter record: whole fields up to its end.
    const uint32_t older = offsetof(zr_ntrip_statistics, rtcm_messages);
    std::memset(&s, 0xAB, sizeof s);
    EXPECT_EQ(zr_ntrip_get_statistics(&s, older), ZR_NTRIP_OK);
    EXPECT_EQ(s.size, older);
    EXPECT_NE(s.links_lost, 0xABABABABABABABABull) << "a field within the size not written";
    EXPECT_EQ(s.rtcm_messages, 0xABABABABABABABABull) << "written beyond the size given";
    // A newer app's longer record: this library's part, and the size says where it ends.
    std::vector<uint8_t> newer(sizeof s + 64, 0xCD);
    EXPECT_EQ(zr_ntrip_get_statistics(reinterpret_cast<zr_ntrip_statistics *>(newer.data()),
                                      static_cast<uint32_t>(newer.size())),
              ZR_NTRIP_OK);
    EXPECT_EQ(reinterpret_cast<zr_ntrip_statistics *>(newer.data())->size, sizeof s);
    EXPECT_EQ(newer[sizeof s], 0xCD);
    EXPECT_EQ(zr_ntrip_get_statistics(&s, 3), ZR_NTRIP_ERR_STATISTICS);
    EXPECT_EQ(zr_ntrip_get_statistics(nullptr, sizeof s), ZR_NTRIP_ERR_STATISTICS);
    zr_ntrip_setUserAgreePrivacy(0);
    EXPECT_EQ(zr_ntrip_get_statistics(&s, sizeof s), ZR_NTRIP_ERR_NO_CONSENT);
    zr_ntrip_setUserAgreePrivacy(1);
}

// Read by the correction callback: the frame it is handed is counted already.
std::atomic<uint64_t> callback_calls{0};
std::atomic<uint64_t> callback_mismatches{0};
void reading_callback(const char *, uint32_t) {
    const uint64_t calls = callback_calls.fetch_add(1) + 1;
    zr_ntrip_statistics s;
    if (zr_ntrip_get_statistics(&s, sizeof s) != ZR_NTRIP_OK || s.frames_delivered != calls)
        callback_mismatches.fetch_add(1);
}

TEST_F(statistics, snapshots_read_while_the_worker_counts_are_whole) {
    callback_calls.store(0);
    callback_mismatches.store(0);
    const auto bytes = rtcm_stream({1074, 1084, 1094, 1124}, 400, frame_payload);
    loopback_caster caster(caster_with({streaming(bytes, frame_payload)}));
    ASSERT_TRUE(caster.listening());
    ntrip_settings settings = settings_for(caster.port());
    ASSERT_EQ(zr_ntrip_start(&settings, &reading_callback), 1);
    ASSERT_EQ(zr_ntrip_send_nmea(gga), 1);
    const uint64_t frames = bytes.size() / frame_payload;
    // An application thread reads as fast as it can meanwhile: each snapshot is of one
    // moment (a frame is counted with its bytes and its messages), none goes back.
    zr_ntrip_statistics last;
    std::memset(&last, 0, sizeof last);
    int reads = 0;
    const auto until = caster_clock::now() + 20s;
    while (caster_clock::now() < until) {
        const zr_ntrip_statistics s = statistics_now();
        ++reads;
        ASSERT_LE(s.frames_delivered, s.frames_received);
        ASSERT_EQ(s.bytes_delivered, s.frames_delivered * frame_payload);
        ASSERT_GE(s.frames_delivered, last.frames_delivered);
        ASSERT_GE(s.bytes_received, last.bytes_received);
        ASSERT_GE(s.rtcm_messages, last.rtcm_messages);
        uint64_t by_type = 0;
        for (uint32_t i = 0; i < s.rtcm_type_count; ++i) by_type += s.rtcm_types[i].count;
        ASSERT_EQ(by_type, s.rtcm_messages);
        last = s;
        if (s.frames_delivered >= frames) break;
    }
    EXPECT_EQ(last.frames_delivered, frames) << "after " << reads << " reads";
    EXPECT_EQ(last.rtcm_messages, 4u * 400);
    EXPECT_EQ(callback_calls.load(), frames);
    EXPECT_EQ(callback_mismatches.load(), 0u);
}

}  // namespace
