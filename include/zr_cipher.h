/*
 * libzrntrip cipher and codecs: AES-128 (FIPS-197) with ECB, CBC and CTR modes (NIST
 * SP 800-38A), PKCS#7 padding and one-call padded CBC operations, Base64 (RFC 4648) and an
 * unsigned bit-field reader.
 *
 * None of these functions allocates (except AES_CBC_Encrypt, see there), logs or keeps
 * state outside the caller's buffers; all are reentrant.
 */
#ifndef ZR_CIPHER_H
#define ZR_CIPHER_H

#include <stdint.h>

#include "zr_export.h"

ZR_BEGIN_DECLS

#define AES_BLOCKLEN 16
#define AES_KEYLEN 16
#define AES_KEYEXPSIZE 176

/*
 * The cipher context, 192 bytes, owned by the caller, no alignment required:
 * round key r (0 to 10) at bytes 16*r .. 16*r+15, then the CBC chaining value or CTR counter.
 */
typedef struct AES_cipher_ctx {
    uint8_t round_keys[AES_KEYEXPSIZE];
    uint8_t iv[AES_BLOCKLEN];
} AES_cipher_ctx;

/* ---- Block cipher and modes ----------------------------------------------------------- */
/* No operation tests its arguments: every pointer MUST be valid for the lengths given. */

/* Expands key (16 bytes) into ctx->round_keys; ctx->iv keeps its bytes. */
ZR_API void AES_init_ctx(AES_cipher_ctx *ctx, const uint8_t *key);
/* AES_init_ctx, then copies the 16 bytes of iv into ctx->iv. */
ZR_API void AES_init_ctx_iv(AES_cipher_ctx *ctx, const uint8_t *key, const uint8_t *iv);
/* Copies the 16 bytes of iv into ctx->iv; round keys unchanged. */
ZR_API void AES_ctx_set_iv(AES_cipher_ctx *ctx, const uint8_t *iv);

/* One 16-byte block in place; ctx->iv is neither read nor changed. */
ZR_API void AES_ECB_encrypt(const AES_cipher_ctx *ctx, uint8_t *block);
ZR_API void AES_ECB_decrypt(const AES_cipher_ctx *ctx, uint8_t *block);

/*
 * CBC in place, chaining from ctx->iv and leaving the last ciphertext block there, so a
 * message may be split over calls of whole blocks. Every offset 0, 16, ... below length is
 * processed as a whole block: with a length that is not a multiple of 16 the buffer MUST
 * extend to the next multiple of 16, and those trailing bytes are processed and overwritten.
 */
ZR_API void AES_CBC_encrypt_buffer(AES_cipher_ctx *ctx, uint8_t *buf, uint32_t length);
ZR_API void AES_CBC_decrypt_buffer(AES_cipher_ctx *ctx, uint8_t *buf, uint32_t length);

/*
 * CTR in place (encrypts and decrypts): XORs exactly length bytes with the keystream that
 * starts at the counter in ctx->iv, a 128-bit big-endian number advanced by one per keystream
 * block. Every call starts a fresh keystream block; leftover keystream is dropped.
 */
ZR_API void AES_CTR_xcrypt_buffer(AES_cipher_ctx *ctx, uint8_t *buf, uint32_t length);

/* ---- Padded CBC operations ------------------------------------------------------------ */
/* Key and iv are 16 bytes each and only read; every call starts a fresh CBC chain. */

/*
 * Appends PKCS#7 padding (1 to 16 bytes of value p) behind length bytes of buf and answers
 * the padded length, 16 * (length / 16 + 1); buf MUST have room for it. A length of
 * 4294967280 (2^32 - 16) or more writes nothing and answers length.
 */
ZR_API uint32_t AES_add_pkcs7Padding(uint8_t *buf, uint32_t length);

/*
 * Answers the length without its PKCS#7 padding, or 0 when refused: null data, length 0 or
 * not a multiple of 16, a last byte of 0, above 16 or above the length, or a padding byte
 * that differs from the last. Never negative. The data is not changed. 0 is also the answer
 * for a valid empty message (one block of sixteen 0x10 bytes).
 */
ZR_API int32_t AES_delete_pkcs7Padding(const uint8_t *data, uint32_t length);

/*
 * CBC-encrypts input (length bytes) with PKCS#7 padding into output, which MUST have room for
 * the padded length 16 * (length / 16 + 1); nothing is written behind it. Answers the padded
 * length; the padded message is built in output itself, so nothing is allocated.
 */
ZR_API int32_t AES_CBC_Encrypt(const uint8_t *input, uint32_t length, uint8_t *output,
                               const uint8_t *key, const uint8_t *iv);

/*
 * Copies input to output, CBC-decrypts it there in place and removes the padding by the
 * rules of AES_delete_pkcs7Padding. output MUST have room for length rounded up to a multiple
 * of 16. Answers the plaintext length, or 0 when refused (null output, bad length or padding).
 */
ZR_API int32_t AES_CBC_Decrypt(const uint8_t *input, uint32_t length, uint8_t *output,
                               const uint8_t *key, const uint8_t *iv);

/*
 * Copies input to output and CBC-decrypts it there in place; nothing is removed or tested.
 * output MUST have room for length rounded up to a multiple of 16: a trailing partial block
 * is decrypted together with the bytes that follow it in output. Answers length.
 */
ZR_API int32_t AES_CBC_Decrypt_NoPadding(const uint8_t *input, uint32_t length, uint8_t *output,
                                         const uint8_t *key, const uint8_t *iv);

/* ---- Base64 and bit fields ------------------------------------------------------------ */

/* The RFC 4648 Base64 alphabet followed by a zero byte. */
ZR_API extern const char base64_code[65];

/*
 * Encodes length source bytes as Base64 with '=' fill and a terminating zero into dest of
 * dest_size bytes, which MUST be at least 4 * ceil(length / 3) + 1. Answers the characters
 * written (without the zero), or -1 (nothing written) for a null source or destination, a
 * size of 0, a size too small, or a negative length.
 */
ZR_API int32_t zr_codec_base64_encode(const uint8_t *source, int32_t length, char *dest,
                                      uint32_t dest_size);

/*
 * Reads width bits from bit position pos of buf, most significant bit first (bit 0 is the
 * top bit of byte 0). A width of 0 or less, or a negative position, answers 0 without
 * reading; above 32 the last 32 bits read remain. buf MUST hold bits pos .. pos+width-1.
 */
ZR_API uint32_t getbitu(const uint8_t *buf, int32_t pos, int32_t width);

ZR_END_DECLS

#endif /* ZR_CIPHER_H */
