// The class gate: a global reference, the deliveries that pin it, and its deletion once none
// of another thread's is left.
#include "jni/class_gate.h"

#include <cstdint>

namespace zr::jni {

namespace {

// Deliveries in progress on the calling thread, per gate (a listener that logs nests a
// second one), each in a thread-specific slot made once for the library's life.
pthread_once_t own_keys_once = PTHREAD_ONCE_INIT;
pthread_key_t own_keys[gate_slot_count];
bool own_keys_made = false;  // written once, inside pthread_once

void make_own_keys() {
    for (pthread_key_t &key : own_keys) {
        if (pthread_key_create(&key, nullptr) != 0) return;
    }
    own_keys_made = true;
}

int own_deliveries(int slot) {
    pthread_once(&own_keys_once, make_own_keys);
    if (!own_keys_made) return 0;
    return static_cast<int>(reinterpret_cast<intptr_t>(pthread_getspecific(own_keys[slot])));
}

// False when the count cannot be kept.
bool add_own_deliveries(int slot, int change) {
    if (!own_keys_made) return false;
    const int count = own_deliveries(slot) + change;
    return pthread_setspecific(own_keys[slot],
                               reinterpret_cast<void *>(static_cast<intptr_t>(count))) == 0;
}

class gate_lock {
  public:
    explicit gate_lock(pthread_mutex_t *mutex) : mutex_(mutex) { pthread_mutex_lock(mutex_); }
    ~gate_lock() { pthread_mutex_unlock(mutex_); }
    gate_lock(const gate_lock &) = delete;
    gate_lock &operator=(const gate_lock &) = delete;

  private:
    pthread_mutex_t *mutex_;
};

}  // namespace

bool class_gate::hold(JNIEnv *env, jclass cls) {
    {
        gate_lock lock(&lock_);
        if (ref_ != nullptr) return true;
    }
    JavaVM *vm = nullptr;
    if (env->GetJavaVM(&vm) != JNI_OK) return false;
    auto ref = static_cast<jclass>(env->NewGlobalRef(cls));
    if (ref == nullptr) return false;
    {
        gate_lock lock(&lock_);
        if (ref_ == nullptr) {
            ref_ = ref;
            vm_ = vm;
            ref = nullptr;
        }
    }
    if (ref != nullptr) env->DeleteGlobalRef(ref);  // another thread held one first
    return true;
}

void class_gate::release(JNIEnv *env) {
    const int own = own_deliveries(slot_);
    jclass ref = nullptr;
    {
        gate_lock lock(&lock_);
        ref = ref_;
        if (ref == nullptr) return;
        ref_ = nullptr;
        while (deliveries_ > own) pthread_cond_wait(&deliveries_done_, &lock_);
    }
    env->DeleteGlobalRef(ref);
}

class_gate::delivery::delivery(class_gate &gate) : gate_(gate) {
    own_deliveries(gate_.slot_);  // makes the slots before the first count
    gate_lock lock(&gate_.lock_);
    if (gate_.ref_ == nullptr || !add_own_deliveries(gate_.slot_, 1)) return;
    cls_ = gate_.ref_;
    vm_ = gate_.vm_;
    ++gate_.deliveries_;
}

class_gate::delivery::~delivery() {
    if (cls_ == nullptr) return;
    gate_lock lock(&gate_.lock_);
    add_own_deliveries(gate_.slot_, -1);
    --gate_.deliveries_;
    pthread_cond_broadcast(&gate_.deliveries_done_);
}

}  // namespace zr::jni
