// The gate between the deliveries into one Java class and the deletion of the global
// reference to it: the one gate of the bridge, with one instance per class the library calls
// back (Ntirp_JNI's, NtripNatives').
#pragma once

#include <jni.h>
#include <pthread.h>

namespace zr::jni {

// Which class a gate is for: each gate counts the deliveries in progress on the calling
// thread in a thread-specific slot of its own.
enum class gate_slot : int { bridge = 0, client = 1 };
inline constexpr int gate_slot_count = 2;

class class_gate {
  public:
    explicit constexpr class_gate(gate_slot slot) : slot_(static_cast<int>(slot)) {}
    class_gate(const class_gate &) = delete;
    class_gate &operator=(const class_gate &) = delete;

    // When no reference is held: makes a global reference to cls and records the VM of env.
    // False when none is held on return (the VM's error, if any, stays pending).
    bool hold(JNIEnv *env, jclass cls);

    // Drops the reference: from the moment it is called no new delivery starts; it waits for
    // the deliveries other threads have in progress and then deletes the reference. A
    // delivery running on the calling thread itself (a listener that stops the client) is
    // not waited for. Holds no lock on return.
    void release(JNIEnv *env);

    // One delivery's pin on the reference: while it lives, the reference is not deleted.
    // cls() is null when no reference is held, or when the calling thread's count cannot be
    // kept (a release from inside the delivery could not tell it from another thread's).
    class delivery {
      public:
        explicit delivery(class_gate &gate);
        ~delivery();
        delivery(const delivery &) = delete;
        delivery &operator=(const delivery &) = delete;

        jclass cls() const { return cls_; }
        JavaVM *vm() const { return vm_; }

      private:
        class_gate &gate_;
        jclass cls_ = nullptr;
        JavaVM *vm_ = nullptr;
    };

  private:
    // The lock is held for a few steps only, never across a call into Java or into the
    // library, so a line logged meanwhile on any thread finds it free. Plain POSIX objects,
    // never destroyed: nothing of the C++ runtime's thread support is needed.
    pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t deliveries_done_ = PTHREAD_COND_INITIALIZER;
    const int slot_;
    // Under lock_: written by hold and release on Java threads, read as each delivery starts.
    jclass ref_ = nullptr;
    JavaVM *vm_ = nullptr;  // set with the first reference, never cleared
    int deliveries_ = 0;    // deliveries in progress on all threads
};

}  // namespace zr::jni
