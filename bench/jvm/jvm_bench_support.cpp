// Natives of com.zorvane.map.ntrip.bench.DeliveryBench: a loopback caster that streams frames
// as fast as it can after the first position report.
#include <jni.h>

#include <chrono>
#include <cstdint>

#include "caster_glue.h"

namespace {

constexpr zr_test::cipher_key bench_key{'j', 'v', 'm', '-', 'b', 'e', 'n', 'c',
                                        'h', '-', 'k', 'e', 'y', '-', '1', '6'};

}  // namespace

extern "C" {

// frames frames of payload bytes each, for any user; 0 when the caster cannot listen.
JNIEXPORT jlong JNICALL Java_com_zorvane_map_ntrip_bench_DeliveryBench_casterStart(JNIEnv *, jclass,
                                                                                   jint frames,
                                                                                   jint payload) {
    zr_test::caster_config config;
    config.key = bench_key;
    config.lifetime = std::chrono::milliseconds(600000);
    zr_test::caster_session session;
    zr_test::frame_stream stream;
    const auto bytes = static_cast<size_t>(frames) * static_cast<size_t>(payload);
    stream.source.resize(bytes);
    for (size_t i = 0; i < bytes; ++i) stream.source[i] = static_cast<uint8_t>(i * 7 + 3);
    stream.payload_size = static_cast<size_t>(payload);
    session.stream = stream;
    config.sessions = {session};
    return zr_test::caster_start(config);
}

JNIEXPORT jint JNICALL Java_com_zorvane_map_ntrip_bench_DeliveryBench_casterPort(JNIEnv *, jclass,
                                                                                 jlong handle) {
    return zr_test::caster_of(handle)->port();
}

JNIEXPORT void JNICALL Java_com_zorvane_map_ntrip_bench_DeliveryBench_casterStop(JNIEnv *, jclass,
                                                                                 jlong handle) {
    zr_test::caster_stop(handle);
}

}  // extern "C"
