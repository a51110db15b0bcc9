// The natives of com.zorvane.map.ntrip.FeatureNatives, beneath GgaSentence, RetryPolicy and
// NtripClient's statistics. Registered by JNI_OnLoad beside those of NtripNatives.
#pragma once

#include <jni.h>

namespace zr::jni {

// The class, in JNI form.
extern const char *const feature_natives_class;

// Registers the natives when the app ships the class; without it nothing changes and no
// exception is left pending.
void feature_natives_register(JNIEnv *env);

}  // namespace zr::jni
