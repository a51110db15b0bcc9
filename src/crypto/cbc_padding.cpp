// PKCS#7 padding for the 16-byte block and the one-call CBC operations that take a key and
// an initialisation vector directly. Each call expands the key into a context of its own on
// the stack and starts a fresh chain, so calls are independent and reentrant.
#include <cstring>

#include "crypto/aes_core.h"
#include "zr_cipher.h"

namespace {

// 2^32 - 16: from here on the padded length does not fit in 32 bits.
constexpr uint32_t padding_limit = 0xfffffff0u;

// The signed results of the CBC operations can carry lengths up to 2^31 - 1 only.
constexpr uint32_t result_max = 0x7fffffffu;

void fill_padding(uint8_t *at, uint32_t pad) { std::memset(at, static_cast<int>(pad), pad); }

}  // namespace

/* see zr_cipher.h */
uint32_t AES_add_pkcs7Padding(uint8_t *buf, uint32_t length) {
    if (length >= padding_limit) return length;
    uint32_t pad = 16 - length % 16;
    fill_padding(buf + length, pad);
    return length + pad;
}

/* see zr_cipher.h */
int32_t AES_delete_pkcs7Padding(const uint8_t *data, uint32_t length) {
    if (data == nullptr || length == 0 || length % 16 != 0) return 0;
    uint32_t pad = data[length - 1];
    if (pad == 0 || pad > 16) return 0;
    uint32_t differs = 0;
    for (uint32_t i = length - pad; i < length; ++i) differs |= data[i] ^ pad;
    if (differs != 0 || length - pad > result_max) return 0;
    return static_cast<int32_t>(length - pad);
}

/* see zr_cipher.h */
int32_t AES_CBC_Encrypt(const uint8_t *input, uint32_t length, uint8_t *output, const uint8_t *key,
                        const uint8_t *iv) {
    // The padded length must fit the result: a negative or wrapped answer would pass for
    // a ciphertext length.
    if (length > result_max - 16) return 0;
    AES_cipher_ctx ctx;
    AES_init_ctx_iv(&ctx, key, iv);

    // The whole blocks go straight from input to output; only the last block, which holds
    // the padding, is assembled on the stack. Nothing is written behind the padded length.
    uint32_t whole = length / 16;
    zr::aes_cbc_encrypt_blocks(ctx.round_keys, ctx.iv, input, output, whole);
    uint8_t last[16];
    uint32_t rest = length % 16;
    if (rest != 0) std::memcpy(last, input + 16 * static_cast<size_t>(whole), rest);
    fill_padding(last + rest, 16 - rest);
    zr::aes_cbc_encrypt_blocks(ctx.round_keys, ctx.iv, last,
                               output + 16 * static_cast<size_t>(whole), 1);
    return static_cast<int32_t>(16 * (whole + 1));
}

// Copies and decrypts by the length rule of AES_CBC_decrypt_buffer: a trailing partial block
// is made of the rest of the input and the output bytes that follow it.
static void cbc_decrypt_into(const uint8_t *input, uint32_t length, uint8_t *output,
                             const uint8_t *key, const uint8_t *iv) {
    AES_cipher_ctx ctx;
    AES_init_ctx_iv(&ctx, key, iv);
    uint32_t whole = length / 16;
    zr::aes_cbc_decrypt_blocks(ctx.round_keys, ctx.iv, input, output, whole);
    uint32_t rest = length % 16;
    if (rest != 0) {
        uint8_t *tail = output + 16 * static_cast<size_t>(whole);
        std::memmove(tail, input + 16 * static_cast<size_t>(whole), rest);
        zr::aes_cbc_decrypt_blocks(ctx.round_keys, ctx.iv, tail, tail, 1);
    }
}

/* see zr_cipher.h */
int32_t AES_CBC_Decrypt(const uint8_t *input, uint32_t length, uint8_t *output, const uint8_t *key,
                        const uint8_t *iv) {
    if (output == nullptr) return 0;
    cbc_decrypt_into(input, length, output, key, iv);
    return AES_delete_pkcs7Padding(output, length);
}

/* see zr_cipher.h */
int32_t AES_CBC_Decrypt_NoPadding(const uint8_t *input, uint32_t length, uint8_t *output,
                                  const uint8_t *key, const uint8_t *iv) {
    if (length > result_max) return 0;
    cbc_decrypt_into(input, length, output, key, iv);
    return static_cast<int32_t>(length);
}
