// The attach policy: the worker attached once and detached by itself as it ends, any other
// thread attached around its one delivery.
#include "jni/thread_attach.h"

#include <atomic>

#include "client/client.h"
#include "jni/jni_text.h"

namespace zr::jni {

namespace {

// The VM the bridge attached the worker to; null while the worker is not attached by the
// bridge. One worker exists at a time (a start joins the one before), so one word does:
// set by the worker at its first delivery, taken back by the same worker as it ends.
std::atomic<JavaVM *> worker_vm{nullptr};

// AttachCurrentThread takes void ** in the JDK's jni.h and JNIEnv ** in Android's.
struct env_out {
    JNIEnv **env;
    operator void **() const { return reinterpret_cast<void **>(env); }
    operator JNIEnv **() const { return env; }
};

// The worker's last step, on the worker, after its last callback and log line.
void worker_leaves_vm() {
    JavaVM *vm = worker_vm.exchange(nullptr);
    if (vm != nullptr) vm->DetachCurrentThread();
}

}  // namespace

java_thread::java_thread(JavaVM *vm) : vm_(vm) {
    const jint rc = vm_->GetEnv(reinterpret_cast<void **>(&env_), JNI_VERSION_1_6);
    if (rc == JNI_OK) return;
    env_ = nullptr;
    if (rc != JNI_EDETACHED) return;
    if (on_worker_thread()) {
        JavaVMAttachArgs args{JNI_VERSION_1_6, jni_text("zrntrip-worker"), nullptr};
        if (vm_->AttachCurrentThreadAsDaemon(env_out{&env_}, &args) != JNI_OK) {
            env_ = nullptr;
            return;
        }
        worker_vm.store(vm_);
        return;
    }
    if (vm_->AttachCurrentThread(env_out{&env_}, nullptr) != JNI_OK) {
        env_ = nullptr;
        return;
    }
    detach_after_ = true;
}

java_thread::~java_thread() {
    if (detach_after_) vm_->DetachCurrentThread();
}

void attach_policy_install() { worker_exit_hook_set(&worker_leaves_vm); }

}  // namespace zr::jni
