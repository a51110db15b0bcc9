// The bridge's way back into Java: the class reference the forwarders call, and the two
// forwarders installed as the client's rtcm_callback and the log's callback.
#pragma once

#include <jni.h>

#include <cstdint>

namespace zr::jni {

// When no class reference is held: makes a global reference to cls and records the VM of
// env. Called by startNtrip and startLog on the Java thread that calls them.
void class_ref_hold(JNIEnv *env, jclass cls);

// Drops the class reference: from the moment it is called no new delivery starts; it waits
// for the deliveries other threads have in progress to end and then deletes the reference.
// A delivery running on the calling thread itself (stopNtrip from inside a listener) is not
// waited for. Called by stopNtrip before it stops the client; holds no lock on return.
void class_ref_release(JNIEnv *env);

// The client's rtcm_callback: one decrypted frame to processRtcmCallback([BI)V.
void jni_rtcm_callback(const char *data, uint32_t length);

// The log's callback: one line to processErrorLogCallback([CI)V, each byte sign-extended.
void jni_log_callback(const char *line, uint32_t length);

}  // namespace zr::jni
