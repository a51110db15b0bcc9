// The forwarders: decrypted frames and log lines into the two static Java methods, through
// the class reference that startNtrip / startLog hold and stopNtrip drops (the bridge's class
// gate), on a thread attached as the bridge's attach policy says.
#include "jni/forwarders.h"

#include <atomic>
#include <cstdint>

#include "jni/class_gate.h"
#include "jni/log_widen.h"
#include "jni/thread_attach.h"

namespace zr::jni {

namespace {

// Ntirp_JNI's reference, held from startNtrip or startLog to stopNtrip.
class_gate bridge_gate{gate_slot::bridge};

// Whether the first Java exception of each method has been described to the VM's log.
std::atomic<bool> rtcm_exception_described{false};
std::atomic<bool> log_exception_described{false};

// A new Java array holding the delivery, or null (OutOfMemoryError pending) when none can be
// made. Filled by region, so that no copy of the VM's can fail after the array exists.
jarray rtcm_array(JNIEnv *env, const char *data, jsize count) {
    jbyteArray array = env->NewByteArray(count);
    if (array != nullptr) {
        env->SetByteArrayRegion(array, 0, count, reinterpret_cast<const jbyte *>(data));
    }
    return array;
}

jarray log_array(JNIEnv *env, const char *line, jsize count) {
    jcharArray array = env->NewCharArray(count);
    if (array == nullptr) return nullptr;
    jchar chunk[256];
    for (jsize done = 0; done < count;) {
        const jsize n = count - done < 256 ? count - done : 256;
        widen_log_line(line + done, static_cast<uint32_t>(n), chunk);
        env->SetCharArrayRegion(array, done, n, chunk);
        done += n;
    }
    return array;
}

struct java_target {
    const char *method;
    const char *signature;
    std::atomic<bool> *exception_described;
    jarray (*make_array)(JNIEnv *env, const char *bytes, jsize count);
};

const java_target rtcm_target{"processRtcmCallback", "([BI)V", &rtcm_exception_described,
                              rtcm_array};
const java_target log_target{"processErrorLogCallback", "([CI)V", &log_exception_described,
                             log_array};

// Leaves no exception pending that this delivery raised: the thread goes on making JNI
// calls (the worker, or a Java thread still inside one of the natives).
void clear_exception(JNIEnv *env, std::atomic<bool> *described) {
    if (!env->ExceptionCheck()) return;
    if (described != nullptr && !described->exchange(true)) env->ExceptionDescribe();
    env->ExceptionClear();
}

void call_java(JNIEnv *env, jclass cls, const java_target &target, const char *bytes, jsize count) {
    jarray array = target.make_array(env, bytes, count);
    if (array == nullptr) {
        clear_exception(env, nullptr);  // OutOfMemoryError: the delivery is dropped
        return;
    }
    jmethodID method = env->GetStaticMethodID(cls, target.method, target.signature);
    if (method == nullptr) {
        clear_exception(env, nullptr);  // NoSuchMethodError: the delivery is dropped
    } else {
        env->CallStaticVoidMethod(cls, method, array, static_cast<jint>(count));
        clear_exception(env, target.exception_described);
    }
    env->DeleteLocalRef(array);
}

void deliver(const java_target &target, const char *bytes, uint32_t length) {
    const auto count = static_cast<int32_t>(length);
    if (count <= 0 || bytes == nullptr) return;
    class_gate::delivery held(bridge_gate);
    if (held.cls() == nullptr) return;
    java_thread thread(held.vm());
    JNIEnv *env = thread.env();
    // A Java thread that logs with an exception of its own pending makes no JNI call but
    // the test; that exception stays for its caller.
    if (env != nullptr && !env->ExceptionCheck()) call_java(env, held.cls(), target, bytes, count);
}

}  // namespace

void class_ref_hold(JNIEnv *env, jclass cls) { bridge_gate.hold(env, cls); }

void class_ref_release(JNIEnv *env) { bridge_gate.release(env); }

void jni_rtcm_callback(const char *data, uint32_t length) { deliver(rtcm_target, data, length); }

void jni_log_callback(const char *line, uint32_t length) { deliver(log_target, line, length); }

}  // namespace zr::jni
