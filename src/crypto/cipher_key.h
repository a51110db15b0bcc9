// The cipher key setting shared with the caster service: the AES-128 key and, unchanged,
// the CBC initialisation vector of the login password and of the correction frames. One
// value per process, provisioned at build time (ZRNTRIP_CIPHER_KEY) and replaceable at run
// time while no worker runs. It is never logged.
#pragma once

#include <cstdint>

namespace zr {

inline constexpr int cipher_key_size = 16;

// Copies the current key into out: always one whole key, never half of an old one and half
// of a new one. Takes the key's lock: a worker copies it once at its start and at each
// login, never per frame.
void cipher_key_copy(uint8_t out[cipher_key_size]);

// Replaces the key unless it is held; true when stored.
bool cipher_key_store(const uint8_t key[cipher_key_size]);

// Holds the key from the creation of a worker until its join has returned: every store
// meanwhile is refused. The check of a store and a hold are one step, so a key can never
// change under a worker that is being made.
void cipher_key_hold();
void cipher_key_release();

}  // namespace zr
