// The frame decoder against streams whose deliveries and log lines are known: frames sealed
// with OpenSSL under the build-time key, cut, merged, garbled and framed at the edges. Each
// test owns its decoder; the client's decoder, which hands its frames to the application's
// callback, is fed here as its worker would feed it.
#include <functional>

#include "frames_support.h"

namespace {

using namespace zr_test;

std::string line_input(size_t n) {
    return "733 [NTRIP] process_enc_rtcm, inputLen:" + std::to_string(n);
}
std::string line_length(uint32_t n) {
    return "750 [NTRIP] process_enc_rtcm, rtcm_len:" + std::to_string(n);
}
std::string line_done(uint32_t n) {
    return "761 [NTRIP] process_enc_rtcm succ, len:" + std::to_string(n);
}
const std::string line_zero = "752 [NTRIP] process_enc_rtcm fail, rtcm_len not valid";

struct stream_case {
    std::string name;
    bytes stream;                   // fed in one chunk
    std::vector<bytes> deliveries;  // in order
    std::vector<std::string> log;   // empty: only the deliveries are compared
};

void PrintTo(const stream_case &c, std::ostream *os) { *os << c.name; }

std::vector<stream_case> stream_cases() {
    const key16 key = build_key();
    std::vector<stream_case> cases;

    const sealed f32 = seal(key, pattern(32, 1));
    const sealed g48 = seal(key, pattern(48, 2));
    cases.push_back({"one_32_byte_frame",
                     f32.frame,
                     {f32.plain},
                     {line_input(36), line_length(32), line_done(32)}});
    cases.push_back(
        {"two_frames_in_one_chunk_arrive_in_order",
         join({f32.frame, g48.frame}),
         {f32.plain, g48.plain},
         {line_input(36 + 52), line_length(32), line_done(32), line_length(48), line_done(48)}});
    cases.push_back({"zero_length_is_refused_and_the_next_frame_delivered",
                     join({frame_header(0), f32.frame}),
                     {f32.plain},
                     {line_input(40), line_length(0), line_zero, line_length(32), line_done(32)}});

    // Lengths whose field holds 0x4E: 0x004E, 0x014E, 0x4E00, 0x4E4E.
    for (uint32_t n : {78u, 334u, 19968u, 20046u}) {
        const sealed s = seal(key, pattern(n, n));
        cases.push_back({"length_field_with_4E_is_a_length_" + std::to_string(n),
                         s.frame,
                         {s.plain},
                         {line_input(n + 4), line_length(n), line_done(n)}});
    }

    // A 0x4E where the second marker belongs still starts the frame afresh.
    cases.push_back({"marker_N_N_K_restarts_at_the_second_N",
                     join({{0x4E}, f32.frame}),
                     {f32.plain},
                     {line_input(37), line_length(32), line_done(32)}});

    const sealed big = seal(key, pattern(frame_max_payload, 3));
    cases.push_back({"length_20476_completes_at_20480",
                     big.frame,
                     {big.plain},
                     {line_input(frame_header_size + frame_max_payload),
                      line_length(frame_max_payload), line_done(frame_max_payload)}});

    // 20477 cannot complete: after 20480 bytes the next frame's "N" lands at position 0
    // (the pending length keeps it from counting as a restart) and its header replaces
    // the length.
    cases.push_back(
        {"length_20477_never_completes_and_the_buffer_starts_over",
         join({frame_header(frame_max_payload + 1), pattern(frame_max_payload, 4), f32.frame}),
         {f32.plain},
         {line_input(frame_header_size + frame_max_payload + 36),
          line_length(frame_max_payload + 1), line_length(32), line_done(32)}});

    cases.push_back({"garbage_pair_before_a_frame_is_dropped",
                     join({{'x', 'y'}, f32.frame}),
                     {f32.plain},
                     {line_input(38), line_length(32), line_done(32)}});
    cases.push_back({"single_garbage_byte_is_overwritten_by_N",
                     join({{'x'}, f32.frame}),
                     {f32.plain},
                     {line_input(37), line_length(32), line_done(32)}});
    cases.push_back({"odd_garbage_before_a_frame_is_skipped",
                     join({{'a', 'b', 'c'}, f32.frame}),
                     {f32.plain},
                     {line_input(39), line_length(32), line_done(32)}});

    // Only the second marker is tested: "xK" and two bytes read as a header of 32, and the
    // next 32 bytes (chosen without "N" or "K") are taken as its ciphertext.
    bytes stray_payload(32);
    for (size_t i = 0; i < stray_payload.size(); ++i)
        stray_payload[i] = static_cast<uint8_t>(0x10 + i);
    cases.push_back(
        {"stray_pair_ending_in_K_is_read_as_a_header",
         join({{'x', 0x4B, 0x00, 0x20}, stray_payload, f32.frame}),
         {frame_delivery(key, stray_payload), f32.plain},
         {line_input(72), line_length(32), line_done(32), line_length(32), line_done(32)}});

    // A 20-byte payload: the first block is whole; the last four bytes come from the block
    // made of ciphertext bytes 16..19 and twelve zero bytes, decrypted and XORed with
    // ciphertext bytes 0..3 (the previous block), computed here with AES-ECB directly.
    {
        const bytes text = pattern(20, 5);
        const sealed s = seal(key, text);
        const bytes cipher(s.frame.begin() + 4, s.frame.end());
        bytes last(16, 0);
        std::copy(cipher.begin() + 16, cipher.end(), last.begin());
        const bytes decrypted =
            openssl_cipher(EVP_aes_128_ecb(), false, false, key.data(), nullptr, last).value();
        bytes want(text.begin(), text.begin() + 16);
        for (int i = 0; i < 4; ++i) want.push_back(decrypted[i] ^ cipher[i]);
        cases.push_back({"payload_of_20_ends_with_a_zero_filled_block",
                         s.frame,
                         {want},
                         {line_input(24), line_length(20), line_done(20)}});
    }
    return cases;
}

class frame_stream : public frames_fixture, public ::testing::WithParamInterface<stream_case> {};

TEST_P(frame_stream, gives_its_deliveries_and_log_lines) {
    const stream_case &c = GetParam();
    feed(c.stream);
    const auto &got = deliveries();
    ASSERT_EQ(got.size(), c.deliveries.size()) << "number of deliveries";
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i], c.deliveries[i])
            << "delivery " << i << " (" << got[i].size() << " bytes) is " << hex_head(got[i])
            << ", wanted (" << c.deliveries[i].size() << " bytes) " << hex_head(c.deliveries[i]);
    }
    if (!c.log.empty()) EXPECT_EQ(lines(), c.log) << "log lines";
}

INSTANTIATE_TEST_SUITE_P(frames, frame_stream, ::testing::ValuesIn(stream_cases()),
                         [](const auto &info) { return info.param.name; });

// The 32-byte frame cut into two chunks at every position, and into single bytes: one
// delivery, only once the last byte is in.
TEST_F(frames_fixture, split_frame_is_delivered_once_after_its_last_byte) {
    const sealed f = seal(build_key(), pattern(32, 1));
    for (size_t cut = 1; cut < f.frame.size(); ++cut) {
        SCOPED_TRACE("cut after byte " + std::to_string(cut));
        clear();
        feed(bytes(f.frame.begin(), f.frame.begin() + static_cast<long>(cut)));
        EXPECT_TRUE(deliveries().empty()) << "delivered before the frame was whole";
        feed(bytes(f.frame.begin() + static_cast<long>(cut), f.frame.end()));
        ASSERT_EQ(deliveries().size(), 1u);
        EXPECT_EQ(deliveries()[0], f.plain);
        // The length line comes with the chunk that holds the fourth byte.
        std::vector<std::string> want{line_input(cut), line_input(36 - cut), line_done(32)};
        want.insert(want.begin() + (cut >= 4 ? 1 : 2), line_length(32));
        EXPECT_EQ(lines(), want);
    }
    clear();
    for (uint8_t b : f.frame) feed(bytes{b});
    ASSERT_EQ(deliveries().size(), 1u) << "byte by byte";
    EXPECT_EQ(deliveries()[0], f.plain) << "byte by byte";
}

TEST_F(frames_fixture, chunk_of_zero_or_less_logs_its_count_and_changes_nothing) {
    const sealed f = seal(build_key(), pattern(32, 1));
    feed(bytes(f.frame.begin(), f.frame.begin() + 10));
    const uint8_t unused = 0x4E;
    decoder.state->feed(&unused, 0);
    decoder.state->feed(&unused, -5);
    EXPECT_EQ(state().frame_fill, 10u);
    EXPECT_EQ(state().rtcm_len, 32u);
    feed(bytes(f.frame.begin() + 10, f.frame.end()));
    ASSERT_EQ(deliveries().size(), 1u);
    EXPECT_EQ(deliveries()[0], f.plain);
    EXPECT_EQ(lines(), (std::vector<std::string>{line_input(10), line_length(32), line_input(0),
                                                 "733 [NTRIP] process_enc_rtcm, inputLen:-5",
                                                 line_input(26), line_done(32)}));
}

TEST_F(frames_fixture, full_buffer_with_length_20477_pending_starts_over_at_position_0) {
    feed(join({frame_header(frame_max_payload + 1), pattern(frame_max_payload, 4)}));
    EXPECT_EQ(state().frame_fill, frame_header_size + frame_max_payload);
    EXPECT_EQ(state().rtcm_len, frame_max_payload + 1);
    feed(bytes{0x77});
    EXPECT_EQ(state().frame_fill, 1u) << "the byte after a full buffer goes to position 0";
    EXPECT_EQ(state().frame_buf[0], 0x77);
    EXPECT_EQ(state().rtcm_len, frame_max_payload + 1)
        << "the pending length stays until a header replaces it";
    // While a length is pending a 0x4E is stored like any byte: no restart.
    feed(bytes{0x4E});
    EXPECT_EQ(state().frame_fill, 0u) << "the pair 0x77 0x4E is dropped by the marker test";
    EXPECT_EQ(state().rtcm_len, frame_max_payload + 1);
    EXPECT_TRUE(deliveries().empty());
}

// The client's decoder reads the application's callback at every frame: with none set (the
// client is stopping) frames are decrypted and logged for nobody; a callback set again gets
// the next frame. The test plays the worker: it starts the decoder as a worker's start does.
std::vector<bytes> application_deliveries;
void application_callback(const char *data, uint32_t length) {
    const auto *p = reinterpret_cast<const uint8_t *>(data);
    application_deliveries.emplace_back(p, p + length);
}

TEST_F(frames_fixture, frames_without_a_callback_are_decrypted_and_logged_for_nobody) {
    application_deliveries.clear();
    zr::frames_worker_start();
    zr::rtcm_callback().store(nullptr);
    const sealed f = seal(build_key(), pattern(32, 1));
    const bytes two = join({f.frame, f.frame});
    zr::process_enc_rtcm(two.data(), static_cast<int32_t>(two.size()));
    EXPECT_TRUE(application_deliveries.empty());
    EXPECT_EQ(lines(), (std::vector<std::string>{line_input(72), line_length(32), line_done(32),
                                                 line_length(32), line_done(32)}));
    zr::rtcm_callback().store(&application_callback);
    zr::process_enc_rtcm(f.frame.data(), static_cast<int32_t>(f.frame.size()));
    zr::rtcm_callback().store(nullptr);
    ASSERT_EQ(application_deliveries.size(), 1u) << "a callback set again receives the next frame";
    EXPECT_EQ(application_deliveries[0], f.plain);
    EXPECT_TRUE(deliveries().empty()) << "the test's own decoder was not fed";
}

// Decoders are values: two of them, under different keys, fed by turns with the halves of
// their frames, each complete their own frame and deliver only to their own sink.
TEST_F(frames_fixture, two_decoders_keep_their_own_frames_keys_and_deliveries) {
    const key16 other_key = key_of("other-decoder-k1");
    test_decoder other(other_key);
    const sealed mine = seal(build_key(), pattern(48, 12));
    const sealed theirs = seal(other_key, pattern(64, 13));
    feed(bytes(mine.frame.begin(), mine.frame.begin() + 20));
    other.feed(bytes(theirs.frame.begin(), theirs.frame.begin() + 3));
    feed(bytes(mine.frame.begin() + 20, mine.frame.end()));
    EXPECT_EQ(other.state->frame_fill, 3u) << "the other decoder's half header";
    other.feed(bytes(theirs.frame.begin() + 3, theirs.frame.end()));
    EXPECT_EQ(deliveries(), std::vector<bytes>{mine.plain});
    EXPECT_EQ(other.deliveries, std::vector<bytes>{theirs.plain});
    expect_idle("after its frame");
}

// A frame cut short (a lost connection), then the next connection's frames. With the reset
// between them (as at every login and start) the next frames come through whole. Without it
// the decoder shows the fault the reset prevents: the half frame takes the first bytes of
// the next connection as the rest of its payload, delivers that mixture, and the next
// frame is lost.
TEST_F(frames_fixture, reset_keeps_a_half_frame_from_swallowing_the_next_connection) {
    const key16 key = build_key();
    const sealed cut = seal(key, pattern(64, 7));
    const sealed next = seal(key, pattern(32, 8));
    const bytes half(cut.frame.begin(), cut.frame.begin() + 24);  // header and 20 bytes
    const bytes next_connection = join({next.frame, next.frame});
    for (const bool reset : {true, false}) {
        SCOPED_TRACE(reset ? "with the reset" : "without the reset");
        decoder.state->reset();
        clear();
        feed(half);
        if (reset) {
            decoder.state->reset();
            expect_idle("after the reset");
        }
        feed(next_connection);
        const auto &got = deliveries();
        if (reset) {
            EXPECT_EQ(got, (std::vector<bytes>{next.plain, next.plain}));
            expect_idle("after the next frames");
            continue;
        }
        // The 44 missing payload bytes come from the next connection.
        bytes mixture(half.begin() + frame_header_size, half.end());
        mixture.insert(mixture.end(), next_connection.begin(), next_connection.begin() + 44);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got[0], frame_delivery(key, mixture)) << "the half frame completed";
        for (const bytes &d : got) EXPECT_NE(d, next.plain) << "a next frame came through";
    }
}

TEST_F(frames_fixture, delivery_bytes_behind_a_partial_block_do_not_leak_an_earlier_frame) {
    // rtcm_out serves every frame of a decoder: a short frame after a long one must still find
    // zeros behind its ciphertext, or its last block decrypts wrong.
    const key16 key = build_key();
    const sealed longer = seal(key, pattern(1000, 9));
    const sealed shorter = seal(key, pattern(20, 10));
    const sealed odd = seal(key, pattern(37, 11));
    feed(join({longer.frame, shorter.frame, odd.frame, shorter.frame}));
    ASSERT_EQ(deliveries().size(), 4u);
    EXPECT_EQ(deliveries()[0], longer.plain);
    EXPECT_EQ(deliveries()[1], shorter.plain);
    EXPECT_EQ(deliveries()[2], odd.plain);
    EXPECT_EQ(deliveries()[3], shorter.plain);
}

}  // namespace
