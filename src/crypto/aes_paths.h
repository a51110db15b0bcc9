// The implementations of the block cipher, one file each, named for how they compute: the
// byte-wise cipher (aes_bytewise.cpp, every processor), AES-NI (aes_x86ni.cpp, x86-64 and
// 32-bit x86) and the ARMv8 cryptography extensions (aes_armce.cpp, arm64 and armv7). All
// of them read and write the same FIPS-197 round keys, so a context set up on one path works
// on every other. aes_paths.cpp chooses one at the first use.
//
// This header holds declarations only: aes_armce.cpp is compiled for an instruction set
// beyond the target's baseline, and no inline function of it may be taken for the others.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace zr {

enum class aes_path : uint8_t { bytewise, x86ni, armce };

// The five operations of aes_core.h, as one path computes them (their contracts there).
struct aes_impl {
    aes_path path;
    void (*key_expand)(uint8_t *round_keys, const uint8_t *key);
    void (*block_encrypt)(const uint8_t *round_keys, const uint8_t *in, uint8_t *out);
    void (*block_decrypt)(const uint8_t *round_keys, const uint8_t *in, uint8_t *out);
    void (*cbc_encrypt_blocks)(const uint8_t *round_keys, uint8_t *chain, const uint8_t *in,
                               uint8_t *out, size_t blocks);
    void (*cbc_decrypt_blocks)(const uint8_t *round_keys, uint8_t *chain, const uint8_t *in,
                               uint8_t *out, size_t blocks);
};

extern const aes_impl aes_bytewise_impl;
#if defined(__x86_64__) || defined(__i386__)
extern const aes_impl aes_x86ni_impl;
#endif
#if defined(__aarch64__) || defined(__arm__)
extern const aes_impl aes_armce_impl;
#endif

// The path's implementation where this build has it and this processor runs it, else null.
const aes_impl *aes_impl_of(aes_path path);

// The path the processor's features chose, read once.
aes_path aes_detected_path();

// The path the cipher operations take now: the detected one, unless aes_use_path chose
// another.
aes_path aes_active_path();

// Makes every cipher operation take path from now on, and answers true; answers false and
// changes nothing where aes_impl_of(path) is null. For the tests and the benchmarks, which
// run each path in turn; the library itself never calls it. A context keeps working across
// the change.
bool aes_use_path(aes_path path);

// "bytewise", "x86ni" or "armce".
const char *aes_path_name(aes_path path);

}  // namespace zr
