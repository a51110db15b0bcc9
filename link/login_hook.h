// What runs after every successful login to the caster. The client installs the frame
// decoder's reset here, so that a frame cut short by a lost connection is never completed
// with the bytes of the next one.
#pragma once

namespace zr {

using login_hook = void (*)();

// Installs the hook (null removes it); any thread.
void login_hook_set(login_hook hook);

// Runs the installed hook, if any; called by the login on the worker thread.
void login_hook_run();

}  // namespace zr
