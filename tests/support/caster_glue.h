// What the natives of the JVM programs (the tests' helper library and the JVM benchmark's)
// share about the loopback caster: a caster behind a Java long, started once the library's
// cipher key is the caster's, and Java byte arrays in and out.
#pragma once

#include <jni.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "loopback_caster.h"
#include "zr_ntrip.h"

namespace zr_test {

// The key of the JVM tests' casters (TextTest.java decrypts with it too).
constexpr cipher_key jvm_test_key{'j', 'v', 'm', '-', 't', 'e', 's', 't',
                                  '-', 'k', 'e', 'y', '-', '1', '6', '!'};

inline loopback_caster *caster_of(jlong handle) {
    return reinterpret_cast<loopback_caster *>(static_cast<intptr_t>(handle));
}

// Sets the library's cipher key to config.key (so that the build's own key does not matter
// here), then starts the caster. Its handle; 0 when the key is refused or the caster cannot
// listen.
inline jlong caster_start(const caster_config &config) {
    if (zr_ntrip_set_cipher_key(config.key.data()) != 1) return 0;
    auto *caster = new loopback_caster(config);
    if (!caster->listening()) {
        delete caster;
        return 0;
    }
    return static_cast<jlong>(reinterpret_cast<intptr_t>(caster));
}

inline void caster_stop(jlong handle) { delete caster_of(handle); }

// A new Java array with the bytes (null when the VM has no room; its exception is pending).
inline jbyteArray byte_array(JNIEnv *env, const void *bytes, size_t count) {
    jbyteArray array = env->NewByteArray(static_cast<jsize>(count));
    if (array != nullptr && count > 0) {
        env->SetByteArrayRegion(array, 0, static_cast<jsize>(count),
                                static_cast<const jbyte *>(bytes));
    }
    return array;
}

// The frames of a session: source (null: none) cut into payloads of payload_size bytes, a
// pause of pause_us after each frame when it is above 0.
inline frame_stream stream_of(JNIEnv *env, jbyteArray source, jint payload_size, jint pause_us) {
    frame_stream stream;
    if (source != nullptr) {
        stream.source.resize(static_cast<size_t>(env->GetArrayLength(source)));
        env->GetByteArrayRegion(source, 0, static_cast<jsize>(stream.source.size()),
                                reinterpret_cast<jbyte *>(stream.source.data()));
    }
    stream.payload_size = static_cast<size_t>(payload_size);
    stream.frame_pause = std::chrono::microseconds(pause_us > 0 ? pause_us : 0);
    return stream;
}

}  // namespace zr_test
