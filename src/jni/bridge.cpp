// The natives of Ntirp_JNI, their registration at load, and the conversion of Java strings
// (jni/utf8_text.h).
#include "jni/bridge.h"

#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "jni/client_natives.h"
#include "jni/feature_natives.h"
#include "jni/forwarders.h"
#include "jni/jni_text.h"
#include "jni/thread_attach.h"
#include "jni/utf8_text.h"
#include "zr_ntrip.h"

namespace {

using zr::jni::jni_text;

constexpr const char *bridge_class = "com/zorvane/map/ntrip/impl/Ntirp_JNI";

const JNINativeMethod bridge_natives[] = {
    {jni_text("setUserAgreePrivacy"), jni_text("(I)V"),
     reinterpret_cast<void *>(&setUserAgreePrivacy)},
    {jni_text("getVersion"), jni_text("()Ljava/lang/String;"),
     reinterpret_cast<void *>(&getVersion)},
    {jni_text("sendNmea"), jni_text("(Ljava/lang/String;)V"), reinterpret_cast<void *>(&sendNmea)},
    {jni_text("stopNtrip"), jni_text("()V"), reinterpret_cast<void *>(&stopNtrip)},
    {jni_text("startNtrip"),
     jni_text("(Ljava/lang/String;IILjava/lang/String;Ljava/lang/String;Ljava/lang/String;"
              "Ljava/lang/String;Ljava/lang/String;)V"),
     reinterpret_cast<void *>(&startNtrip)},
    {jni_text("startLog"), jni_text("(I)V"), reinterpret_cast<void *>(&startLog)},
    {jni_text("stopLog"), jni_text("()V"), reinterpret_cast<void *>(&stopLog)},
    {jni_text("getNtripConnectState"), jni_text("()I"),
     reinterpret_cast<void *>(&getNtripConnectState)},
};
constexpr jint bridge_native_count = sizeof bridge_natives / sizeof bridge_natives[0];
static_assert(bridge_native_count == 8);

// Copies the UTF-8 form of text into field, cut at a character boundary to the field's room
// less its zero byte; null leaves the (zero-filled) field empty. A room of N bytes takes at
// most N chars; one more tells whether a last high surrogate has its partner.
template <size_t N>
void put_field(JNIEnv *env, jstring text, char (&field)[N]) {
    if (text == nullptr) return;
    constexpr jsize room = N - 1;
    jchar units[room + 1];
    const jsize length = env->GetStringLength(text);
    const jsize taken = length < room + 1 ? length : room + 1;
    env->GetStringRegion(text, 0, taken, units);
    const size_t bytes = zr::jni::utf8_from_utf16(units, static_cast<size_t>(taken), field, room);
    std::memset(field + bytes, 0, N - bytes);
}

// The sentence's own length decides zr_ntrip_send_nmea's answer, so it is converted whole:
// on the stack up to this many chars, beyond them from the VM's copy of the chars into a
// buffer of their exact UTF-8 length.
constexpr jsize nmea_stack_chars = 512;

// A char gives at most three bytes (a surrogate pair, two chars, gives four).
constexpr size_t utf8_room(jsize chars) { return 3 * static_cast<size_t>(chars); }

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM *vm, void * /*reserved*/) {
    JNIEnv *env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void **>(&env), JNI_VERSION_1_6) != JNI_OK) return JNI_ERR;
    zr::jni::attach_policy_install();
    zr::jni::client_natives_register(env);  // NtripClient's, where the app ships it
    // GgaSentence's, RetryPolicy's and the statistics', where the app ships them.
    zr::jni::feature_natives_register(env);
    jclass cls = env->FindClass(bridge_class);
    if (cls == nullptr) {
        // The library loads without its natives; a pending NoClassDefFoundError would make
        // the VM refuse the load.
        env->ExceptionClear();
        return JNI_VERSION_1_6;
    }
    // Its result is not examined: a method the class lacks stays unregistered (calling it
    // raises UnsatisfiedLinkError), and its error must not fail the load either.
    if (env->RegisterNatives(cls, bridge_natives, bridge_native_count) != JNI_OK) {
        env->ExceptionClear();
    }
    env->DeleteLocalRef(cls);
    return JNI_VERSION_1_6;
}

/* see bridge.h */
void setUserAgreePrivacy(JNIEnv * /*env*/, jclass /*cls*/, jint agree) {
    zr_ntrip_setUserAgreePrivacy(agree);
}

/* see bridge.h */
jstring getVersion(JNIEnv *env, jclass /*cls*/) {
    char version[128];
    std::memset(version, 0, sizeof version);
    zr_ntrip_get_version(version);
    return env->NewStringUTF(version);
}

/* see bridge.h */
void sendNmea(JNIEnv *env, jclass /*cls*/, jstring gga) {
    if (gga == nullptr) {
        zr_ntrip_send_nmea("");
        return;
    }
    const jsize length = env->GetStringLength(gga);
    if (length <= nmea_stack_chars) {
        jchar units[nmea_stack_chars];
        char sentence[utf8_room(nmea_stack_chars) + 1];
        env->GetStringRegion(gga, 0, length, units);
        const size_t bytes = zr::jni::utf8_from_utf16(units, static_cast<size_t>(length), sentence,
                                                      utf8_room(length));
        sentence[bytes] = '\0';
        zr_ntrip_send_nmea(sentence);
        return;
    }
    const jchar *units = env->GetStringChars(gga, nullptr);
    if (units == nullptr) return;  // OutOfMemoryError, left to the caller
    const size_t bytes = zr::jni::utf8_length(units, static_cast<size_t>(length));
    auto *sentence = static_cast<char *>(std::malloc(bytes + 1));
    if (sentence != nullptr) {
        zr::jni::utf8_from_utf16(units, static_cast<size_t>(length), sentence, bytes);
        sentence[bytes] = '\0';
    }
    env->ReleaseStringChars(gga, units);
    if (sentence == nullptr) return;  // dropped, as the VM drops what it cannot copy
    zr_ntrip_send_nmea(sentence);
    std::free(sentence);
}

/* see bridge.h */
void stopNtrip(JNIEnv *env, jclass /*cls*/) {
    // On the worker (from a listener) the stop is refused: the reference stays, so that the
    // refusal's line and the deliveries of the client that goes on running still arrive.
    if (zr::on_worker_thread()) {
        zr_ntrip_stop();
        return;
    }
    zr::jni::class_ref_release(env);
    zr_ntrip_stop();
}

/* see bridge.h */
void startNtrip(JNIEnv *env, jclass cls, jstring url, jint port, jint broadcast_interval,
                jstring mountpoint, jstring user, jstring passwd, jstring device_id,
                jstring device_type) {
    ntrip_settings settings;
    std::memset(&settings, 0, sizeof settings);
    put_field(env, url, settings.url);
    settings.port = port;
    settings.broadcast_interval = broadcast_interval;
    put_field(env, mountpoint, settings.mountpoint);
    put_field(env, user, settings.user);
    put_field(env, passwd, settings.passwd);
    put_field(env, device_id, settings.device_id);
    put_field(env, device_type, settings.device_type);
    // No receiver for the corrections: nothing starts, and the lookup's NoSuchMethodError
    // reaches the caller.
    if (env->GetStaticMethodID(cls, "processRtcmCallback", "([BI)V") == nullptr) return;
    zr::jni::class_ref_hold(env, cls);
    zr_ntrip_start(&settings, zr::jni::jni_rtcm_callback);
}

/* see bridge.h */
void startLog(JNIEnv *env, jclass cls, jint level) {
    zr::jni::class_ref_hold(env, cls);
    zr_ntrip_start_log(level, zr::jni::jni_log_callback);
}

/* see bridge.h */
void stopLog(JNIEnv * /*env*/, jclass /*cls*/) { zr_ntrip_stop_log(); }

/* see bridge.h */
jint getNtripConnectState(JNIEnv * /*env*/, jclass /*cls*/) { return zr_ntrip_get_ConnectState(); }

}  // extern "C"
