// The forwarders: decrypted frames and log lines into the two static Java methods, through
// the class reference that startNtrip / startLog hold and stopNtrip drops.
#include "jni/forwarders.h"

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "jni/log_widen.h"

namespace zr::jni {

namespace {

// The gate between the deliveries and the deletion of the class reference. A delivery
// counts itself in while it reads the reference and out when it is done with Java; the
// deletion takes the reference away first (no delivery starts after that) and waits until
// only its own thread's deliveries are counted. The lock is held for those few steps only,
// never across a call into Java or into the log, so a line logged meanwhile on any thread
// finds it free. Plain POSIX objects, static and never destroyed: nothing of the C++
// runtime's thread support is needed.
pthread_mutex_t gate = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t deliveries_done = PTHREAD_COND_INITIALIZER;
// Under gate. Written by class_ref_hold / class_ref_release on Java threads; read as each
// delivery starts, on the worker or whichever thread logs.
jclass java_class_ref = nullptr;
JavaVM *java_vm = nullptr;  // set with the first reference, never cleared
int deliveries = 0;         // deliveries in progress on all threads

class gate_lock {
  public:
    gate_lock() { pthread_mutex_lock(&gate); }
    ~gate_lock() { pthread_mutex_unlock(&gate); }
    gate_lock(const gate_lock &) = delete;
    gate_lock &operator=(const gate_lock &) = delete;
};

// Deliveries in progress on the calling thread (a listener that logs nests a second one),
// kept in a thread-specific slot; 0 where the slot cannot be had.
pthread_once_t own_key_once = PTHREAD_ONCE_INIT;
pthread_key_t own_key;
bool own_key_made = false;

void make_own_key() { own_key_made = pthread_key_create(&own_key, nullptr) == 0; }

int own_deliveries() {
    pthread_once(&own_key_once, make_own_key);
    if (!own_key_made) return 0;
    return static_cast<int>(reinterpret_cast<intptr_t>(pthread_getspecific(own_key)));
}

// False when the count cannot be kept: the delivery is dropped (a stop from inside it
// could not tell it from another thread's).
bool add_own_deliveries(int change) {
    if (!own_key_made) return false;
    const int count = own_deliveries() + change;
    return pthread_setspecific(own_key, reinterpret_cast<void *>(static_cast<intptr_t>(count))) ==
           0;
}

// Whether the first Java exception of each method has been described to the VM's log.
std::atomic<bool> rtcm_exception_described{false};
std::atomic<bool> log_exception_described{false};

// One delivery's hold on the class reference; null when none is held.
class delivery {
  public:
    delivery() {
        own_deliveries();  // makes the key before the first count
        gate_lock lock;
        if (java_class_ref == nullptr || !add_own_deliveries(1)) return;
        cls_ = java_class_ref;
        vm_ = java_vm;
        ++deliveries;
    }
    ~delivery() {
        if (cls_ == nullptr) return;
        gate_lock lock;
        add_own_deliveries(-1);
        --deliveries;
        pthread_cond_broadcast(&deliveries_done);
    }
    delivery(const delivery &) = delete;
    delivery &operator=(const delivery &) = delete;

    jclass cls() const { return cls_; }
    JavaVM *vm() const { return vm_; }

  private:
    jclass cls_ = nullptr;
    JavaVM *vm_ = nullptr;
};

// AttachCurrentThread takes void ** in the JDK's jni.h and JNIEnv ** in Android's.
struct env_out {
    JNIEnv **env;
    operator void **() const { return reinterpret_cast<void **>(env); }
    operator JNIEnv **() const { return env; }
};

// The calling thread's environment, attaching the thread when it has none (attached is set
// then); null when the thread cannot be attached.
JNIEnv *thread_env(JavaVM *vm, bool *attached) {
    JNIEnv *env = nullptr;
    const jint rc = vm->GetEnv(reinterpret_cast<void **>(&env), JNI_VERSION_1_6);
    if (rc == JNI_OK) return env;
    if (rc != JNI_EDETACHED) return nullptr;
    if (vm->AttachCurrentThread(env_out{&env}, nullptr) != JNI_OK) return nullptr;
    *attached = true;
    return env;
}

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
    JavaVM *vm = nullptr;
    bool attached = false;
    {
        delivery held;
        if (held.cls() == nullptr) return;
        vm = held.vm();
        JNIEnv *env = thread_env(vm, &attached);
        // A Java thread that logs with an exception of its own pending makes no JNI call
        // but the test; that exception stays for its caller.
        if (env != nullptr && !env->ExceptionCheck()) {
            call_java(env, held.cls(), target, bytes, count);
        }
    }
    if (attached) vm->DetachCurrentThread();
}

}  // namespace

void class_ref_hold(JNIEnv *env, jclass cls) {
    {
        gate_lock lock;
        if (java_class_ref != nullptr) return;
    }
    JavaVM *vm = nullptr;
    if (env->GetJavaVM(&vm) != JNI_OK) return;
    auto ref = static_cast<jclass>(env->NewGlobalRef(cls));
    if (ref == nullptr) return;
    {
        gate_lock lock;
        if (java_class_ref == nullptr) {
            java_class_ref = ref;
            java_vm = vm;
            ref = nullptr;
        }
    }
    if (ref != nullptr) env->DeleteGlobalRef(ref);  // another thread held one first
}

void class_ref_release(JNIEnv *env) {
    const int own = own_deliveries();
    jclass ref = nullptr;
    {
        gate_lock lock;
        ref = java_class_ref;
        if (ref == nullptr) return;
        java_class_ref = nullptr;
        while (deliveries > own) pthread_cond_wait(&deliveries_done, &gate);
    }
    env->DeleteGlobalRef(ref);
}

void jni_rtcm_callback(const char *data, uint32_t length) { deliver(rtcm_target, data, length); }

void jni_log_callback(const char *line, uint32_t length) { deliver(log_target, line, length); }

}  // namespace zr::jni
