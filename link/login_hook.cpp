#include "link/login_hook.h"

#include <atomic>

namespace zr {

namespace {
// Written by the thread that starts the client, read by the worker at each login.
std::atomic<login_hook> hook{nullptr};
}  // namespace

void login_hook_set(login_hook fn) { hook.store(fn, std::memory_order_release); }

void login_hook_run() {
    login_hook fn = hook.load(std::memory_order_acquire);
    if (fn != nullptr) fn();
}

}  // namespace zr
