// Natives of the JVM test class com.zorvane.map.ntrip.test.FeaturesTestSupport: casters for
// the retry policy and the statistics, and their record of logins, bytes and frames (caster
// handles of TestSupport).
#include <jni.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "caster_glue.h"

namespace {

using zr_test::caster_config;
using zr_test::caster_of;
using zr_test::caster_session;
using zr_test::loopback_caster;

caster_config subscription() {
    caster_config config;
    config.key = zr_test::jvm_test_key;
    config.user = "rover7";
    config.password = "s3cret-pass";
    return config;
}

}  // namespace

extern "C" {

// A caster that answers every login "HTTP/1.1 401 Unauthorized" and closes.
JNIEXPORT jlong JNICALL Java_com_zorvane_map_ntrip_test_FeaturesTestSupport_casterRefusing(JNIEnv *,
                                                                                           jclass) {
    caster_config config = subscription();
    caster_session refusing;
    refusing.answer = zr_test::caster_answer::custom;
    refusing.custom_answer = loopback_caster::unauthorized_text();
    refusing.end = zr_test::session_end::close_after_answer;
    config.sessions = {refusing};
    return zr_test::caster_start(config);
}

// A caster whose first login streams `first` and closes, and whose second streams `second`
// and stays: a run with one reconnection.
JNIEXPORT jlong JNICALL Java_com_zorvane_map_ntrip_test_FeaturesTestSupport_casterReconnecting(
    JNIEnv *env, jclass, jbyteArray first, jbyteArray second, jint payload_size) {
    caster_config config = subscription();
    caster_session closing;
    closing.stream = zr_test::stream_of(env, first, payload_size, 0);
    closing.end = zr_test::session_end::close_after_stream;
    closing.close_delay = std::chrono::milliseconds(300);  // the client waits in its receive
    caster_session staying;
    staying.stream = zr_test::stream_of(env, second, payload_size, 0);
    config.sessions = {closing, staying};
    return zr_test::caster_start(config);
}

// When the caster took each connection, in milliseconds of its clock.
JNIEXPORT jlongArray JNICALL
Java_com_zorvane_map_ntrip_test_FeaturesTestSupport_loginTimes(JNIEnv *env, jclass, jlong handle) {
    std::vector<jlong> times;
    for (const auto &login : caster_of(handle)->logins())
        times.push_back(static_cast<jlong>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               login.connected_at.time_since_epoch())
                                               .count()));
    jlongArray array = env->NewLongArray(static_cast<jsize>(times.size()));
    if (array != nullptr && !times.empty())
        env->SetLongArrayRegion(array, 0, static_cast<jsize>(times.size()), times.data());
    return array;
}

// The stream bytes the caster wrote over every connection, once connection `last` has
// written its whole stream (or limitMs passed).
JNIEXPORT jlong JNICALL Java_com_zorvane_map_ntrip_test_FeaturesTestSupport_wireBytes(
    JNIEnv *, jclass, jlong handle, jint last, jint limit_ms) {
    loopback_caster *caster = caster_of(handle);
    caster->wait_stream_written(static_cast<size_t>(last), std::chrono::milliseconds(limit_ms));
    jlong bytes = 0;
    for (size_t i = 0; i < caster->connections(); ++i)
        bytes += static_cast<jlong>(caster->wire(i).size());
    return bytes;
}

// The frames the caster wrote whole over every connection.
JNIEXPORT jint JNICALL
Java_com_zorvane_map_ntrip_test_FeaturesTestSupport_framesWritten(JNIEnv *, jclass, jlong handle) {
    loopback_caster *caster = caster_of(handle);
    jint frames = 0;
    for (size_t i = 0; i < caster->connections(); ++i)
        frames += static_cast<jint>(caster->expected_deliveries(i).size());
    return frames;
}

}  // extern "C"
