// The cipher key setting shared with the caster service: the AES-128 key and, unchanged,
// the CBC initialisation vector of the login password and of the correction frames. One
// value per process, provisioned at build time (ZRNTRIP_CIPHER_KEY) and replaceable at run
// time while no client runs. It is never logged.
#pragma once

#include <cstdint>

namespace zr {

inline constexpr int cipher_key_size = 16;

// Copies the current key into out.
void cipher_key_copy(uint8_t out[cipher_key_size]);

// Replaces the key; the caller makes sure that no client is started.
void cipher_key_store(const uint8_t key[cipher_key_size]);

}  // namespace zr
