// The frame decoder's cost beside the decryption it wraps: a stream of 1 KiB frames through
// process_enc_rtcm (log silent, an empty callback), and AES_CBC_Decrypt_NoPadding alone on
// the same payloads. Both rows count payload bytes, so their ratio is the framing's share.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "client/client.h"
#include "client/frames.h"
#include "crypto/cipher_key.h"
#include "zr_cipher.h"
#include "zr_platform.h"

namespace {

constexpr size_t frames_per_stream = 64;
// What one receive hands the decoder; frames straddle the chunk boundaries.
constexpr size_t chunk = 4096;

void ignore_rtcm(const char *, uint32_t) {}

// Frames of `payload` bytes back to back; the ciphertext's content does not change the
// work, only its length does.
std::vector<uint8_t> frame_stream(size_t payload) {
    std::vector<uint8_t> s;
    for (size_t f = 0; f < frames_per_stream; ++f) {
        s.push_back(0x4E);
        s.push_back(0x4B);
        s.push_back(static_cast<uint8_t>(payload >> 8));
        s.push_back(static_cast<uint8_t>(payload));
        for (size_t i = 0; i < payload; ++i) s.push_back(static_cast<uint8_t>(i * 29 + f));
    }
    return s;
}

void count_payload(benchmark::State &state, size_t payload) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(frames_per_stream * payload));
}

void frames_decode(benchmark::State &state) {
    const size_t payload = static_cast<size_t>(state.range(0));
    const std::vector<uint8_t> stream = frame_stream(payload);
    zr_ntrip_log_stop();
    zr::rtcm_callback().store(&ignore_rtcm);
    zr::frames_worker_start();  // the key copy and the sink, as at a worker's start
    for (auto _ : state) {
        for (size_t at = 0; at < stream.size(); at += chunk) {
            size_t n = stream.size() - at < chunk ? stream.size() - at : chunk;
            zr::process_enc_rtcm(stream.data() + at, static_cast<int32_t>(n));
        }
        benchmark::ClobberMemory();
    }
    zr::rtcm_callback().store(nullptr);
    count_payload(state, payload);
}

// The same payloads, each decrypted once into a buffer of the decoder's size.
void frames_decrypt_only(benchmark::State &state) {
    const size_t payload = static_cast<size_t>(state.range(0));
    const std::vector<uint8_t> stream = frame_stream(payload);
    static uint8_t out[20480];
    uint8_t key[zr::cipher_key_size];
    zr::cipher_key_copy(key);
    for (auto _ : state) {
        for (size_t f = 0; f < frames_per_stream; ++f) {
            const uint8_t *p = stream.data() + f * (payload + 4) + 4;
            benchmark::DoNotOptimize(
                AES_CBC_Decrypt_NoPadding(p, static_cast<uint32_t>(payload), out, key, key));
        }
        benchmark::ClobberMemory();
    }
    count_payload(state, payload);
}

// On a shared machine the fastest repetition is the one least disturbed.
double fastest(const std::vector<double> &v) {
    double m = v.empty() ? 0 : v[0];
    for (double x : v) m = x < m ? x : m;
    return m;
}

}  // namespace

BENCHMARK(frames_decode)
    ->Name("zrntrip/frames_process_enc_rtcm")
    ->Arg(1024)
    ->ComputeStatistics("min", fastest);
BENCHMARK(frames_decrypt_only)
    ->Name("zrntrip/frames_decrypt_only")
    ->Arg(1024)
    ->ComputeStatistics("min", fastest);
