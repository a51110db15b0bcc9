// The natives of FeatureNatives: GGA sentences from numbers, the retry policy and the
// statistics, each one call of the application interface.
#include "jni/feature_natives.h"

#include <cstdint>
#include <cstring>

#include "jni/jni_text.h"
#include "zr_ntrip.h"

namespace zr::jni {

const char *const feature_natives_class = "com/zorvane/map/ntrip/FeatureNatives";

namespace {

// The sentence's bytes go into out (ZR_NMEA_GGA_SIZE bytes at least, else the sentence is
// refused as a buffer too small); the result of zr_nmea_format_gga.
jint JNICALL format_gga(JNIEnv *env, jclass /*cls*/, jdouble latitude, jdouble longitude,
                        jdouble altitude, jint fix_quality, jint satellites, jdouble hdop,
                        jlong utc_ms, jbyteArray out) {
    char sentence[ZR_NMEA_GGA_SIZE];
    const jsize room = out != nullptr ? env->GetArrayLength(out) : 0;
    const uint32_t capacity =
        room < static_cast<jsize>(sizeof sentence) ? static_cast<uint32_t>(room) : sizeof sentence;
    const int32_t result = zr_nmea_format_gga(sentence, capacity, latitude, longitude, altitude,
                                              fix_quality, satellites, hdop, utc_ms);
    if (result > 0)
        env->SetByteArrayRegion(out, 0, result, reinterpret_cast<const jbyte *>(sentence));
    return result;
}

jint JNICALL set_retry_policy(JNIEnv * /*env*/, jclass /*cls*/, jint first_pause_ms,
                              jint max_pause_ms, jint give_up_after) {
    return zr_ntrip_set_retry_policy(first_pause_ms, max_pause_ms, give_up_after);
}

// The figures in the order of FeatureNatives' places: the record's numbers, then type,
// count and age of each message type. Null without consent (or without room in the VM).
jlongArray JNICALL statistics(JNIEnv *env, jclass /*cls*/) {
    zr_ntrip_statistics s;
    std::memset(&s, 0, sizeof s);
    if (zr_ntrip_get_statistics(&s, sizeof s) != ZR_NTRIP_OK) return nullptr;
    const uint32_t types = s.rtcm_type_count <= ZR_NTRIP_STAT_TYPES ? s.rtcm_type_count : 0;
    jlong figures[19 + 3 * ZR_NTRIP_STAT_TYPES];
    const jlong head[19] = {
        s.state,
        s.last_event_kind,
        s.refusals_in_a_row,
        static_cast<jlong>(s.bytes_received),
        static_cast<jlong>(s.frames_received),
        static_cast<jlong>(s.frames_delivered),
        static_cast<jlong>(s.bytes_delivered),
        static_cast<jlong>(s.deliveries_dropped),
        static_cast<jlong>(s.logins),
        static_cast<jlong>(s.reconnections),
        static_cast<jlong>(s.login_refusals),
        static_cast<jlong>(s.links_lost),
        s.connected_ms,
        s.last_correction_age_ms,
        s.last_event_age_ms,
        static_cast<jlong>(s.rtcm_messages),
        static_cast<jlong>(s.rtcm_crc_failures),
        s.rtcm_types_untracked,
        types,
    };
    std::memcpy(figures, head, sizeof head);
    for (uint32_t i = 0; i < types; ++i) {
        figures[19 + 3 * i] = s.rtcm_types[i].type;
        figures[19 + 3 * i + 1] = s.rtcm_types[i].count;
        figures[19 + 3 * i + 2] = s.rtcm_types[i].age_ms;
    }
    const auto length = static_cast<jsize>(19 + 3 * types);
    jlongArray array = env->NewLongArray(length);
    if (array != nullptr) env->SetLongArrayRegion(array, 0, length, figures);
    return array;
}

const JNINativeMethod feature_natives[] = {
    {jni_text("formatGga"), jni_text("(DDDIIDJ[B)I"), reinterpret_cast<void *>(&format_gga)},
    {jni_text("setRetryPolicy"), jni_text("(III)I"), reinterpret_cast<void *>(&set_retry_policy)},
    {jni_text("statistics"), jni_text("()[J"), reinterpret_cast<void *>(&statistics)},
};
constexpr jint feature_native_count = sizeof feature_natives / sizeof feature_natives[0];

}  // namespace

void feature_natives_register(JNIEnv *env) {
    jclass cls = env->FindClass(feature_natives_class);
    if (cls == nullptr) {
        env->ExceptionClear();  // the app does not ship the class
        return;
    }
    if (env->RegisterNatives(cls, feature_natives, feature_native_count) != JNI_OK) {
        env->ExceptionClear();
    }
    env->DeleteLocalRef(cls);
}

}  // namespace zr::jni
