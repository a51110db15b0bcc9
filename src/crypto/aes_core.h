// The AES-128 block operations shared by the mode and padding files. Round keys are the
// 176 bytes of AES_cipher_ctx::round_keys; no pointer needs any alignment. Each operation
// runs on the path chosen for this processor (aes_paths.h), with the same result on every
// path.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zr {

inline constexpr size_t aes_block_size = 16;
inline constexpr size_t aes_round_keys_size = 176;

// The number of blocks that cover length bytes: a trailing partial block counts as a whole
// one. Written so that no length wraps, on 32-bit targets too.
inline constexpr size_t aes_blocks_covering(uint32_t length) {
    return length / aes_block_size + (length % aes_block_size != 0 ? 1 : 0);
}

void aes_key_expand(uint8_t round_keys[aes_round_keys_size], const uint8_t key[16]);

// One block from in to out; in and out may be the same block.
void aes_block_encrypt(const uint8_t *round_keys, const uint8_t *in, uint8_t *out);
void aes_block_decrypt(const uint8_t *round_keys, const uint8_t *in, uint8_t *out);

// CBC over whole blocks from in to out, which may be the same buffer (not otherwise
// overlapping). chain holds the previous ciphertext block on entry and the last
// ciphertext block on return.
void aes_cbc_encrypt_blocks(const uint8_t *round_keys, uint8_t chain[16], const uint8_t *in,
                            uint8_t *out, size_t blocks);
void aes_cbc_decrypt_blocks(const uint8_t *round_keys, uint8_t chain[16], const uint8_t *in,
                            uint8_t *out, size_t blocks);

}  // namespace zr
