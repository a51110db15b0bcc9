// The natives of com.zorvane.map.ntrip.NtripNatives, the class beneath NtripClient, and the
// names native code looks up in it. Registered by JNI_OnLoad beside those of Ntirp_JNI.
#pragma once

#include <jni.h>

namespace zr::jni {

// One Java method by name and JNI signature.
struct java_method_name {
    const char *name;
    const char *signature;
};

// The class, in JNI form.
extern const char *const client_natives_class;

// The static methods of that class the library calls: each decrypted frame and each event
// (kind, state, cause, code, reason bytes) on its worker thread, each log line (its bytes)
// on the thread that wrote it. An app's shrinker must keep them (the AAR's keep rules are
// read from this table).
extern const java_method_name client_callbacks[3];

// Registers the natives when the app ships the class. Without it nothing changes and no
// exception is left pending: an app that ships only Ntirp_JNI loads the library all the same.
void client_natives_register(JNIEnv *env);

}  // namespace zr::jni
