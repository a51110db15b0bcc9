#include "link/login_hook.h"

#include <atomic>

namespace zr {

namespace {
// Written by the thread that starts the client, read at each login. The hook is stored
// after its owner and read before it, so a login that sees a hook sees its owner.
std::atomic<const ntrip_client *> hook_owner{nullptr};
std::atomic<login_hook> hook{nullptr};
}  // namespace

void login_hook_set(const ntrip_client *owner, login_hook fn) {
    hook.store(nullptr, std::memory_order_release);
    hook_owner.store(owner, std::memory_order_release);
    hook.store(owner != nullptr ? fn : nullptr, std::memory_order_release);
}

void login_hook_run(const ntrip_client *client, const uint8_t *stream_start, size_t count) {
    login_hook fn = hook.load(std::memory_order_acquire);
    if (fn == nullptr || client != hook_owner.load(std::memory_order_acquire)) return;
    fn(stream_start, count);
}

}  // namespace zr
