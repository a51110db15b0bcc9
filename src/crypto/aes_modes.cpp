// The exported cipher context operations: key setting, ECB, CBC and CTR (SP 800-38A).
#include <cstring>

#include "crypto/aes_core.h"
#include "zr_cipher.h"

/* see zr_cipher.h */
void AES_init_ctx(AES_cipher_ctx *ctx, const uint8_t *key) {
    zr::aes_key_expand(ctx->round_keys, key);
}

/* see zr_cipher.h */
void AES_init_ctx_iv(AES_cipher_ctx *ctx, const uint8_t *key, const uint8_t *iv) {
    zr::aes_key_expand(ctx->round_keys, key);
    std::memcpy(ctx->iv, iv, AES_BLOCKLEN);
}

/* see zr_cipher.h */
void AES_ctx_set_iv(AES_cipher_ctx *ctx, const uint8_t *iv) {
    std::memcpy(ctx->iv, iv, AES_BLOCKLEN);
}

/* see zr_cipher.h */
void AES_ECB_encrypt(const AES_cipher_ctx *ctx, uint8_t *block) {
    zr::aes_block_encrypt(ctx->round_keys, block, block);
}

/* see zr_cipher.h */
void AES_ECB_decrypt(const AES_cipher_ctx *ctx, uint8_t *block) {
    zr::aes_block_decrypt(ctx->round_keys, block, block);
}

// A trailing partial block counts as a whole one: the caller's buffer reaches the next
// multiple of 16.

/* see zr_cipher.h */
void AES_CBC_encrypt_buffer(AES_cipher_ctx *ctx, uint8_t *buf, uint32_t length) {
    zr::aes_cbc_encrypt_blocks(ctx->round_keys, ctx->iv, buf, buf, zr::aes_blocks_covering(length));
}

/* see zr_cipher.h */
void AES_CBC_decrypt_buffer(AES_cipher_ctx *ctx, uint8_t *buf, uint32_t length) {
    zr::aes_cbc_decrypt_blocks(ctx->round_keys, ctx->iv, buf, buf, zr::aes_blocks_covering(length));
}

// The counter is one 128-bit big-endian number; the carry runs through all sixteen bytes
// every time, so the time taken does not depend on the counter's value.
static void counter_increment(uint8_t counter[16]) {
    uint32_t carry = 1;
    for (int i = 15; i >= 0; --i) {
        carry += counter[i];
        counter[i] = static_cast<uint8_t>(carry);
        carry >>= 8;
    }
}

/* see zr_cipher.h */
void AES_CTR_xcrypt_buffer(AES_cipher_ctx *ctx, uint8_t *buf, uint32_t length) {
    uint8_t keystream[16];
    size_t left = length;
    while (left > 0) {
        zr::aes_block_encrypt(ctx->round_keys, ctx->iv, keystream);
        counter_increment(ctx->iv);
        size_t take = left < 16 ? left : 16;
        for (size_t i = 0; i < take; ++i) buf[i] ^= keystream[i];
        buf += take;
        left -= take;
    }
}
