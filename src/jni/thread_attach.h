// The bridge's one attach policy: how the thread that delivers into Java gets its JNI
// environment. A thread the VM knows already is used as it is. The client's worker is
// attached once, at its first delivery, as the daemon "zrntrip-worker" (its name in thread
// dumps), and detaches itself as the last step of its life, before its thread ends: never
// through a thread-key destructor, which on Android runs after the VM's own and makes the VM
// complain that the thread exits attached. Any other thread (a native thread of the app that
// logs) is attached for the one delivery and detached after it.
#pragma once

#include <jni.h>

namespace zr::jni {

class java_thread {
  public:
    explicit java_thread(JavaVM *vm);
    ~java_thread();
    java_thread(const java_thread &) = delete;
    java_thread &operator=(const java_thread &) = delete;

    // Null when the thread cannot be attached: the delivery is dropped.
    JNIEnv *env() const { return env_; }

  private:
    JavaVM *vm_;
    JNIEnv *env_ = nullptr;
    bool detach_after_ = false;
};

// Makes the worker's detach the client's last step on the worker thread. Called at load.
void attach_policy_install();

}  // namespace zr::jni
