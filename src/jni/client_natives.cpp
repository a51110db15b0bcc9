// The natives beneath NtripClient: each returns the library's result, and the worker's
// corrections and events reach two static methods of NtripNatives through the class gate's
// reference, held from the start to the stop, on a thread attached as the bridge's attach
// policy says.
#include "jni/client_natives.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "client/client.h"
#include "jni/class_gate.h"
#include "jni/jni_text.h"
#include "jni/thread_attach.h"
#include "zr_ntrip.h"

namespace zr::jni {

const char *const client_natives_class = "com/zorvane/map/ntrip/NtripNatives";

const java_method_name client_callbacks[3] = {
    {"onCorrection", "([B)V"},
    {"onEvent", "(IIII[B)V"},
    {"onLog", "([B)V"},
};

namespace {

// ---- the class reference -------------------------------------------------------------------

// NtripNatives' reference, held from the start to the stop, and the methods the deliveries
// call, found with it (written by the start on its Java thread before the worker exists,
// read by the deliveries).
class_gate client_gate{gate_slot::client};
std::atomic<jmethodID> on_correction{nullptr};
std::atomic<jmethodID> on_event{nullptr};
std::atomic<jmethodID> on_log{nullptr};

// Makes the reference and finds the methods; false (the lookup's error pending) when the
// class lacks one.
bool reference_hold(JNIEnv *env, jclass cls) {
    std::atomic<jmethodID> *const found[] = {&on_correction, &on_event, &on_log};
    static_assert(sizeof found / sizeof found[0] ==
                  sizeof client_callbacks / sizeof client_callbacks[0]);
    for (size_t i = 0; i < sizeof found / sizeof found[0]; ++i) {
        jmethodID method =
            env->GetStaticMethodID(cls, client_callbacks[i].name, client_callbacks[i].signature);
        if (method == nullptr) return false;
        found[i]->store(method);
    }
    return client_gate.hold(env, cls);
}

void reference_release(JNIEnv *env) { client_gate.release(env); }

// ---- the deliveries ---------------------------------------------------------------------------

jbyteArray byte_array(JNIEnv *env, const char *bytes, size_t count) {
    const auto length = static_cast<jsize>(count);
    jbyteArray array = env->NewByteArray(length);
    if (array != nullptr && length > 0) {
        env->SetByteArrayRegion(array, 0, length, reinterpret_cast<const jbyte *>(bytes));
    }
    return array;
}

// The Java side catches what its listeners throw; what is left (an OutOfMemoryError) is
// cleared here, so the worker goes on.
void clear_exception(JNIEnv *env) {
    if (env->ExceptionCheck()) env->ExceptionClear();
}

void deliver_correction(const char *data, uint32_t length) {
    const auto count = static_cast<int32_t>(length);
    if (count <= 0 || data == nullptr) return;
    class_gate::delivery held(client_gate);
    if (held.cls() == nullptr) return;
    java_thread thread(held.vm());
    JNIEnv *env = thread.env();
    if (env == nullptr || env->ExceptionCheck()) return;
    jbyteArray array = byte_array(env, data, static_cast<size_t>(count));
    if (array == nullptr) {
        clear_exception(env);
        return;
    }
    env->CallStaticVoidMethod(held.cls(), on_correction.load(), array);
    clear_exception(env);
    env->DeleteLocalRef(array);
}

void deliver_event(const zr_ntrip_event *event) {
    if (event == nullptr) return;
    class_gate::delivery held(client_gate);
    if (held.cls() == nullptr) return;
    java_thread thread(held.vm());
    JNIEnv *env = thread.env();
    if (env == nullptr || env->ExceptionCheck()) return;
    // The reason's bytes as they are (a caster's status line need not be valid UTF-8).
    const char *reason = event->reason != nullptr ? event->reason : "";
    jbyteArray text = byte_array(env, reason, std::strlen(reason));
    if (text == nullptr) {
        clear_exception(env);
        return;
    }
    env->CallStaticVoidMethod(held.cls(), on_event.load(), static_cast<jint>(event->kind),
                              static_cast<jint>(event->state), static_cast<jint>(event->cause),
                              static_cast<jint>(event->code), text);
    clear_exception(env);
    env->DeleteLocalRef(text);
}

// A log line, on whichever thread wrote it: a Java thread inside one of the natives, the
// worker, or a native thread of the app (attached for the one line).
void deliver_log(const char *line, uint32_t length) {
    const auto count = static_cast<int32_t>(length);
    if (count <= 0 || line == nullptr) return;
    class_gate::delivery held(client_gate);
    if (held.cls() == nullptr) return;
    java_thread thread(held.vm());
    JNIEnv *env = thread.env();
    // A Java thread that logs with an exception of its own pending makes no JNI call but
    // the test; that exception stays for its caller.
    if (env == nullptr || env->ExceptionCheck()) return;
    jbyteArray array = byte_array(env, line, static_cast<size_t>(count));
    if (array == nullptr) {
        clear_exception(env);
        return;
    }
    env->CallStaticVoidMethod(held.cls(), on_log.load(), array);
    clear_exception(env);
    env->DeleteLocalRef(array);
}

// ---- the natives ----------------------------------------------------------------------------

// Overwrites secrets in a way the compiler keeps.
void wipe(void *bytes, size_t count) {
    volatile auto *p = static_cast<volatile unsigned char *>(bytes);
    for (size_t i = 0; i < count; ++i) p[i] = 0;
}

// The Java side hands in each text as its UTF-8 bytes, checked to fit the field and to hold
// no zero byte; null is the empty text. The field is zero-filled.
template <size_t N>
void put_field(JNIEnv *env, jbyteArray bytes, char (&field)[N]) {
    if (bytes == nullptr) return;
    jsize length = env->GetArrayLength(bytes);
    if (length > static_cast<jsize>(N - 1)) length = static_cast<jsize>(N - 1);
    env->GetByteArrayRegion(bytes, 0, length, reinterpret_cast<jbyte *>(field));
}

void JNICALL set_consent(JNIEnv * /*env*/, jclass /*cls*/, jboolean agree) {
    zr_ntrip_setUserAgreePrivacy(agree ? 1 : 0);
}

jint JNICALL set_cipher_key(JNIEnv *env, jclass /*cls*/, jbyteArray key) {
    if (key == nullptr) return zr_ntrip_set_cipher_key(nullptr);
    unsigned char bytes[16];
    std::memset(bytes, 0, sizeof bytes);
    if (env->GetArrayLength(key) != 16) return ZR_NTRIP_ERR_NULL_KEY;
    env->GetByteArrayRegion(key, 0, 16, reinterpret_cast<jbyte *>(bytes));
    const int32_t result = zr_ntrip_set_cipher_key(bytes);
    wipe(bytes, sizeof bytes);
    return result;
}

// The result of zr_ntrip_start; ZR_NTRIP_ERR_THREAD as well when the class reference cannot
// be had (the error stays pending).
jint JNICALL start(JNIEnv *env, jclass cls, jbyteArray host, jint port, jint broadcast_interval,
                   jbyteArray mount_point, jbyteArray user, jbyteArray password,
                   jbyteArray device_id, jbyteArray device_type) {
    if (!reference_hold(env, cls)) return ZR_NTRIP_ERR_THREAD;
    ntrip_settings settings;
    std::memset(&settings, 0, sizeof settings);
    put_field(env, host, settings.url);
    settings.port = port;
    settings.broadcast_interval = broadcast_interval;
    put_field(env, mount_point, settings.mountpoint);
    put_field(env, user, settings.user);
    put_field(env, password, settings.passwd);
    put_field(env, device_id, settings.device_id);
    put_field(env, device_type, settings.device_type);
    // Set before the start, so that the worker's first events arrive too.
    zr_ntrip_set_event_callback(deliver_event);
    const int32_t result = zr_ntrip_start(&settings, deliver_correction);
    wipe(&settings, sizeof settings);
    if (result != ZR_NTRIP_OK) {
        zr_ntrip_set_event_callback(nullptr);
        reference_release(env);
    }
    return result;
}

// The result of zr_ntrip_stop, which without consent stops nothing: a worker that still
// runs then (started by a start that met the withdrawal) is stopped by the stop sequence
// beneath it, so that no worker runs on behind a closed client. Whatever the result,
// nothing is delivered to Java afterwards.
jint JNICALL stop(JNIEnv *env, jclass /*cls*/) {
    int32_t result = zr_ntrip_stop();
    if (result == ZR_NTRIP_ERR_NO_CONSENT)
        result = zr_ntrip_ConnectState() != 0 ? zr_ntrip_stop_rtcm() : ZR_NTRIP_NOTHING_TO_DO;
    zr_ntrip_set_event_callback(nullptr);
    reference_release(env);
    return result;
}

// The result of zr_ntrip_send_nmea for the sentence's bytes (ASCII, checked on the Java
// side); a sentence longer than the library takes is refused as it would refuse it.
jint JNICALL send_position(JNIEnv *env, jclass /*cls*/, jbyteArray sentence) {
    if (sentence == nullptr) return zr_ntrip_send_nmea(nullptr);
    char text[1024];
    const jsize length = env->GetArrayLength(sentence);
    if (length >= static_cast<jsize>(sizeof text)) return ZR_NTRIP_ERR_GGA_TOO_LONG;
    env->GetByteArrayRegion(sentence, 0, length, reinterpret_cast<jbyte *>(text));
    text[length] = '\0';
    return zr_ntrip_send_nmea(text);
}

jint JNICALL state(JNIEnv * /*env*/, jclass /*cls*/) { return zr_ntrip_get_ConnectState(); }

jint JNICALL start_log(JNIEnv * /*env*/, jclass /*cls*/, jint level) {
    return zr_ntrip_start_log(level, deliver_log);
}

jint JNICALL stop_log(JNIEnv * /*env*/, jclass /*cls*/) { return zr_ntrip_stop_log(); }

jboolean JNICALL on_worker(JNIEnv * /*env*/, jclass /*cls*/) {
    return on_worker_thread() ? JNI_TRUE : JNI_FALSE;
}

const JNINativeMethod client_natives[] = {
    {jni_text("setConsent"), jni_text("(Z)V"), reinterpret_cast<void *>(&set_consent)},
    {jni_text("setCipherKey"), jni_text("([B)I"), reinterpret_cast<void *>(&set_cipher_key)},
    {jni_text("start"), jni_text("([BII[B[B[B[B[B)I"), reinterpret_cast<void *>(&start)},
    {jni_text("stop"), jni_text("()I"), reinterpret_cast<void *>(&stop)},
    {jni_text("sendPosition"), jni_text("([B)I"), reinterpret_cast<void *>(&send_position)},
    {jni_text("state"), jni_text("()I"), reinterpret_cast<void *>(&state)},
    {jni_text("onWorker"), jni_text("()Z"), reinterpret_cast<void *>(&on_worker)},
    {jni_text("logStart"), jni_text("(I)I"), reinterpret_cast<void *>(&start_log)},
    {jni_text("logStop"), jni_text("()I"), reinterpret_cast<void *>(&stop_log)},
};
constexpr jint client_native_count = sizeof client_natives / sizeof client_natives[0];

}  // namespace

void client_natives_register(JNIEnv *env) {
    jclass cls = env->FindClass(client_natives_class);
    if (cls == nullptr) {
        env->ExceptionClear();  // the app does not ship the class
        return;
    }
    if (env->RegisterNatives(cls, client_natives, client_native_count) != JNI_OK) {
        env->ExceptionClear();
    }
    env->DeleteLocalRef(cls);
}

}  // namespace zr::jni
