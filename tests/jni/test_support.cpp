// Natives of the JVM tests' class com.zorvane.map.ntrip.test.TestSupport: the loopback
// caster for the Java side, and the registration of the library's exported natives on a
// class of another name.
#include <jni.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "caster_glue.h"
#include "jni/bridge.h"
#include "zr_ntrip.h"

namespace {

using zr_test::byte_array;
using zr_test::caster_config;
using zr_test::caster_of;
using zr_test::caster_session;
using zr_test::loopback_caster;

std::string utf_of(JNIEnv *env, jstring text) {
    if (text == nullptr) return {};
    const char *chars = env->GetStringUTFChars(text, nullptr);
    std::string out = chars != nullptr ? chars : "";
    if (chars != nullptr) env->ReleaseStringUTFChars(text, chars);
    return out;
}

}  // namespace

extern "C" {

// Registers the library's eight exported natives, by their exported names, on target.
JNIEXPORT void JNICALL Java_com_zorvane_map_ntrip_test_TestSupport_registerBridgeNatives(
    JNIEnv *env, jclass, jclass target) {
    const JNINativeMethod natives[] = {
        {const_cast<char *>("setUserAgreePrivacy"), const_cast<char *>("(I)V"),
         reinterpret_cast<void *>(&setUserAgreePrivacy)},
        {const_cast<char *>("getVersion"), const_cast<char *>("()Ljava/lang/String;"),
         reinterpret_cast<void *>(&getVersion)},
        {const_cast<char *>("sendNmea"), const_cast<char *>("(Ljava/lang/String;)V"),
         reinterpret_cast<void *>(&sendNmea)},
        {const_cast<char *>("stopNtrip"), const_cast<char *>("()V"),
         reinterpret_cast<void *>(&stopNtrip)},
        {const_cast<char *>("startNtrip"),
         const_cast<char *>("(Ljava/lang/String;IILjava/lang/String;Ljava/lang/String;"
                            "Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"),
         reinterpret_cast<void *>(&startNtrip)},
        {const_cast<char *>("startLog"), const_cast<char *>("(I)V"),
         reinterpret_cast<void *>(&startLog)},
        {const_cast<char *>("stopLog"), const_cast<char *>("()V"),
         reinterpret_cast<void *>(&stopLog)},
        {const_cast<char *>("getNtripConnectState"), const_cast<char *>("()I"),
         reinterpret_cast<void *>(&getNtripConnectState)},
    };
    env->RegisterNatives(target, natives, 8);  // a failure stays pending for the caller
}

// Starts a caster whose every session answers "ICY 200 OK" (or nothing at all, silent) and,
// after the first position report, streams source in frames of payloadSize plain bytes (pausing pauseUs after each
// when it is above 0), then stays open and silent. The library's cipher key becomes the
// caster's. 0 when the caster cannot listen.
JNIEXPORT jlong JNICALL Java_com_zorvane_map_ntrip_test_TestSupport_casterStart(
    JNIEnv *env, jclass, jbyteArray source, jint payload_size, jint pause_us, jboolean silent,
    jstring user, jstring passwd) {
    caster_config config;
    config.key = zr_test::jvm_test_key;
    config.user = utf_of(env, user);
    config.password = utf_of(env, passwd);
    caster_session session;
    if (silent) session.answer = zr_test::caster_answer::silent;
    if (source != nullptr) session.stream = zr_test::stream_of(env, source, payload_size, pause_us);
    config.sessions = {session};
    return zr_test::caster_start(config);
}

JNIEXPORT jint JNICALL Java_com_zorvane_map_ntrip_test_TestSupport_casterPort(JNIEnv *, jclass,
                                                                              jlong handle) {
    return caster_of(handle)->port();
}

JNIEXPORT jint JNICALL Java_com_zorvane_map_ntrip_test_TestSupport_casterConnections(JNIEnv *,
                                                                                     jclass,
                                                                                     jlong handle) {
    return static_cast<jint>(caster_of(handle)->connections());
}

// The request of a connection as it arrived (null when there is no such connection).
JNIEXPORT jbyteArray JNICALL Java_com_zorvane_map_ntrip_test_TestSupport_casterRequest(
    JNIEnv *env, jclass, jlong handle, jint connection) {
    const auto logins = caster_of(handle)->logins();
    if (connection < 0 || static_cast<size_t>(connection) >= logins.size()) return nullptr;
    const std::string &request = logins[static_cast<size_t>(connection)].request;
    return byte_array(env, request.data(), request.size());
}

// Waits (at most limitMs) until the frames of a connection are all written; then the bytes
// the decoder must deliver for them, in order, one array per frame (null after the limit).
JNIEXPORT jobjectArray JNICALL Java_com_zorvane_map_ntrip_test_TestSupport_casterDeliveries(
    JNIEnv *env, jclass, jlong handle, jint connection, jint limit_ms) {
    loopback_caster *caster = caster_of(handle);
    if (!caster->wait_stream_written(static_cast<size_t>(connection),
                                     std::chrono::milliseconds(limit_ms))) {
        return nullptr;
    }
    const auto deliveries = caster->expected_deliveries(static_cast<size_t>(connection));
    jclass byte_array_class = env->FindClass("[B");
    if (byte_array_class == nullptr) return nullptr;
    jobjectArray out =
        env->NewObjectArray(static_cast<jsize>(deliveries.size()), byte_array_class, nullptr);
    for (size_t i = 0; out != nullptr && i < deliveries.size(); ++i) {
        jbyteArray one = byte_array(env, deliveries[i].data(), deliveries[i].size());
        if (one == nullptr) return nullptr;
        env->SetObjectArrayElement(out, static_cast<jsize>(i), one);
        env->DeleteLocalRef(one);
    }
    return out;
}

JNIEXPORT void JNICALL Java_com_zorvane_map_ntrip_test_TestSupport_casterStop(JNIEnv *, jclass,
                                                                              jlong handle) {
    zr_test::caster_stop(handle);
}

}  // extern "C"
