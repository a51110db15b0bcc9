// Natives of the JVM tests' class com.zorvane.map.ntrip.test.ClientTestSupport: casters with
// the faults of the event table, what a caster received, the VM's count of JNI global
// references (through JVMTI, which the VM offers to native code in the live phase), and a
// check of how a native thread leaves the VM.
#include <jni.h>
#include <jvmti.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "caster_glue.h"

namespace {

using zr_test::caster_config;
using zr_test::caster_of;
using zr_test::caster_session;
using zr_test::loopback_caster;

// The faults of the event table, by the number the Java side uses.
enum fault : jint {
    fault_none = 0,                // streams, then stays open and silent
    fault_refused = 1,             // answers 401 (the client's user is not the caster's)
    fault_close_after_stream = 2,  // closes once the frames are written
    fault_reset = 3,               // resets the connection in the middle of the stream
    fault_silent = 4,              // writes nothing more in the middle of the stream
};

// The exit check: a thread-specific slot whose destructor runs as an armed thread exits and
// asks the VM whether the thread is still attached. Android's VM keeps such a slot, made when
// the VM starts, and complains ("Native thread exiting without having called
// DetachCurrentThread") when its destructor finds the thread attached. Made at this
// library's load, before the client's first worker exists, so that its destructor runs
// before any slot the client's library makes later (glibc runs them in the order they were
// made), as the VM's does.
JavaVM *test_vm = nullptr;
pthread_key_t exit_key;
bool exit_key_made = false;
std::atomic<int> exits_checked{0};
std::atomic<int> exits_attached{0};

void exit_check(void *) {
    JNIEnv *env = nullptr;
    if (test_vm->GetEnv(reinterpret_cast<void **>(&env), JNI_VERSION_1_6) == JNI_OK)
        exits_attached.fetch_add(1);
    exits_checked.fetch_add(1);
}

jint JNICALL reference_counted(jvmtiHeapReferenceKind kind, const jvmtiHeapReferenceInfo *, jlong,
                               jlong, jlong, jlong *, jlong *, jint, void *user_data) {
    if (kind == JVMTI_HEAP_REFERENCE_JNI_GLOBAL) ++*static_cast<jint *>(user_data);
    return 0;  // the roots only: nothing beneath them is visited
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM *vm, void *) {
    test_vm = vm;
    exit_key_made = pthread_key_create(&exit_key, exit_check) == 0;
    return JNI_VERSION_1_6;
}

// Whether the library's worker runs, whatever the consent (zr_ntrip_ConnectState).
JNIEXPORT jboolean JNICALL
Java_com_zorvane_map_ntrip_test_ClientTestSupport_libraryRunning(JNIEnv *, jclass) {
    return zr_ntrip_ConnectState() != 0 ? JNI_TRUE : JNI_FALSE;
}

// Arms the exit check on the calling thread; false when the check cannot be made.
JNIEXPORT jboolean JNICALL Java_com_zorvane_map_ntrip_test_ClientTestSupport_exitCheckArm(JNIEnv *,
                                                                                          jclass) {
    if (!exit_key_made || pthread_getspecific(exit_key) != nullptr) return exit_key_made;
    return pthread_setspecific(exit_key, &exit_key) == 0;
}

// {armed threads that have exited, of which still attached to the VM as they exited}.
JNIEXPORT jintArray JNICALL
Java_com_zorvane_map_ntrip_test_ClientTestSupport_exitChecks(JNIEnv *env, jclass) {
    const jint counts[2] = {exits_checked.load(), exits_attached.load()};
    jintArray out = env->NewIntArray(2);
    if (out != nullptr) env->SetIntArrayRegion(out, 0, 2, counts);
    return out;
}

// A caster whose sessions all log in the user/passwd given (any other user is refused) and
// stream source in frames of payloadSize bytes (pausing pauseUs after each) with the fault.
// The library's cipher key becomes the caster's. 0 when the caster cannot listen.
JNIEXPORT jlong JNICALL Java_com_zorvane_map_ntrip_test_ClientTestSupport_casterStart(
    JNIEnv *env, jclass, jbyteArray source, jint payload_size, jint pause_us, jint which) {
    caster_config config;
    config.key = zr_test::jvm_test_key;
    config.user = "rover7";
    config.password = "s3cret-pass";
    caster_session session;
    zr_test::frame_stream stream = zr_test::stream_of(env, source, payload_size, pause_us);
    const size_t middle = stream.source.size() / 2;
    switch (which) {
    case fault_refused: config.user = "another-user"; break;
    case fault_close_after_stream: session.end = zr_test::session_end::close_after_stream; break;
    case fault_reset: stream.reset_at = middle; break;
    case fault_silent: stream.silent_at = middle; break;
    default: break;
    }
    session.stream = stream;
    config.sessions = {session};
    return zr_test::caster_start(config);
}

// The position reports a connection received, as one text of bytes.
JNIEXPORT jbyteArray JNICALL Java_com_zorvane_map_ntrip_test_ClientTestSupport_casterReports(
    JNIEnv *env, jclass, jlong handle, jint connection, jint count, jint limit_ms) {
    loopback_caster *caster = caster_of(handle);
    caster->wait_reports(static_cast<size_t>(count), std::chrono::milliseconds(limit_ms));
    const std::string text = caster->reports_text(static_cast<size_t>(connection));
    return zr_test::byte_array(env, text.data(), text.size());
}

// How many JNI global references the VM holds now; -1 when JVMTI cannot count them.
JNIEXPORT jint JNICALL
Java_com_zorvane_map_ntrip_test_ClientTestSupport_globalReferences(JNIEnv *env, jclass) {
    JavaVM *vm = nullptr;
    if (env->GetJavaVM(&vm) != JNI_OK) return -1;
    jvmtiEnv *jvmti = nullptr;
    if (vm->GetEnv(reinterpret_cast<void **>(&jvmti), JVMTI_VERSION_1_2) != JNI_OK) return -1;
    jvmtiCapabilities capabilities{};
    capabilities.can_tag_objects = 1;
    if (jvmti->AddCapabilities(&capabilities) != JVMTI_ERROR_NONE) return -1;
    jvmtiHeapCallbacks callbacks{};
    callbacks.heap_reference_callback = reference_counted;
    jint count = 0;
    if (jvmti->FollowReferences(0, nullptr, nullptr, &callbacks, &count) != JVMTI_ERROR_NONE) {
        return -1;
    }
    return count;
}

}  // extern "C"
