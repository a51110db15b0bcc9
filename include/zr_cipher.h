/*
 * libzrntrip cipher and codecs: AES-128 (FIPS-197) with ECB, CBC and CTR modes (NIST
 * SP 800-38A), PKCS#7 padding and one-call padded CBC operations, Base64 (RFC 4648) and an
 * unsigned bit-field reader.
 *
 * None of these functions allocates, logs or keeps state outside the caller's buffers and
 * contexts; all are reentrant.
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
/*
 * No operation tests its arguments: every pointer MUST be valid for the lengths given, and a
 * context MUST have its round keys set (AES_init_ctx or AES_init_ctx_iv) before any block
 * operation, and its iv set as well (AES_init_ctx_iv or AES_ctx_set_iv) before CBC or CTR.
 * Keys and ivs are 16 bytes, only read, without alignment requirements. One context must not
 * be used by two threads at once; different contexts need no locking.
 */

/* Expands key (FIPS-197 KeyExpansion) into ctx->round_keys; ctx->iv keeps its bytes. */
ZR_API void AES_init_ctx(AES_cipher_ctx *ctx, const uint8_t *key);
/* AES_init_ctx, then copies the 16 bytes of iv into ctx->iv. */
ZR_API void AES_init_ctx_iv(AES_cipher_ctx *ctx, const uint8_t *key, const uint8_t *iv);
/* Copies the 16 bytes of iv into ctx->iv (restarting a chain or counter); round keys unchanged. */
ZR_API void AES_ctx_set_iv(AES_cipher_ctx *ctx, const uint8_t *iv);

/* Encrypts or decrypts one 16-byte block in place; ctx->iv is neither read nor changed. */
ZR_API void AES_ECB_encrypt(const AES_cipher_ctx *ctx, uint8_t *block);
ZR_API void AES_ECB_decrypt(const AES_cipher_ctx *ctx, uint8_t *block);

/*
 * CBC in place, chaining from ctx->iv and leaving the last ciphertext block there (for
 * decryption the last ciphertext block of the input), so a message may be split over calls
 * of whole blocks with the same result as one call. Every offset 0, 16, ... below length is
 * processed as a whole block: with a length that is not a multiple of 16 the buffer MUST
 * extend to the next multiple of 16, and those trailing bytes are processed and overwritten.
 * A length of 0 changes neither buf nor ctx->iv.
 */
ZR_API void AES_CBC_encrypt_buffer(AES_cipher_ctx *ctx, uint8_t *buf, uint32_t length);
ZR_API void AES_CBC_decrypt_buffer(AES_cipher_ctx *ctx, uint8_t *buf, uint32_t length);

/*
 * CTR in place (encrypts and decrypts): XORs exactly length bytes of buf with the keystream
 * that starts at the counter in ctx->iv, a 128-bit big-endian number advanced by one (with
 * carry, wrapping from all 0xFF to all 0x00) per keystream block, so by ceil(length / 16).
 * Every call starts a fresh keystream block from the current counter; keystream left over
 * from the previous call is dropped. A length of 0 changes nothing.
 */
ZR_API void AES_CTR_xcrypt_buffer(AES_cipher_ctx *ctx, uint8_t *buf, uint32_t length);

/* ---- Padded CBC operations ------------------------------------------------------------ */
/*
 * key and iv are 16 bytes each and only read. Every call builds its own context on the stack
 * and starts a fresh CBC chain from iv: nothing is carried from one call to the next. None of
 * these allocates. The signed results never exceed 2^31 - 1 and are never negative: an
 * answer that would not fit is refused with 0.
 */

/*
 * Appends PKCS#7 padding (p = 16 - length % 16 bytes of value p, so 1 to 16) behind length
 * bytes of buf and answers the padded length, 16 * (length / 16 + 1). buf MUST have room for
 * the padded length. A length of 4294967280 (2^32 - 16) or more writes nothing and answers
 * length unchanged (the padded length would not fit in 32 bits).
 */
ZR_API uint32_t AES_add_pkcs7Padding(uint8_t *buf, uint32_t length);

/*
 * Answers length without its PKCS#7 padding, or 0 when the padding is refused. Refused are:
 * null data, a length of 0 or not a multiple of 16, a last byte of 0 or above 16 (and so any
 * last byte above the length), and a padding byte that differs from the last byte. The
 * answer is never negative: a pad of 0 or of more than 16 bytes is never taken as valid.
 * The data is only read. 0 is also the answer for a valid empty message (one block of
 * sixteen 0x10 bytes).
 */
ZR_API int32_t AES_delete_pkcs7Padding(const uint8_t *data, uint32_t length);

/*
 * CBC-encrypts length bytes of input with PKCS#7 padding into output and answers the padded
 * length 16 * (length / 16 + 1), the number of ciphertext bytes written. input is read for
 * length bytes only; output MUST have room for the padded length and nothing is written
 * behind it. output may be input itself when that buffer holds the padded length. Allocates
 * nothing. A length of 2147483632 (2^31 - 16) or more, whose padded length would not fit the
 * result, answers 0 and writes nothing.
 */
ZR_API int32_t AES_CBC_Encrypt(const uint8_t *input, uint32_t length, uint8_t *output,
                               const uint8_t *key, const uint8_t *iv);

/*
 * Copies length bytes of input to output, CBC-decrypts them there and answers the plaintext
 * length by the rules of AES_delete_pkcs7Padding applied to output and length: 0 when
 * refused (also for a null output, which is not touched, and for a length of 0 or not a
 * multiple of 16). The plaintext is the first bytes of output; its padding stays behind it.
 * output MUST have room for length rounded up to a multiple of 16: a trailing partial
 * block is decrypted by the rule of AES_CBC_decrypt_buffer (the bytes of output behind
 * length take part and are overwritten) before the length is refused. output may be input.
 */
ZR_API int32_t AES_CBC_Decrypt(const uint8_t *input, uint32_t length, uint8_t *output,
                               const uint8_t *key, const uint8_t *iv);

/*
 * Copies length bytes of input to output and CBC-decrypts them there; nothing is removed or
 * tested. Answers length. output MUST have room for length rounded up to a multiple of 16:
 * a trailing partial block is decrypted together with the output bytes that follow it, and
 * its first length % 16 bytes are delivered. output may be input. A length above
 * 2147483647 (2^31 - 1) answers 0 and writes nothing.
 */
ZR_API int32_t AES_CBC_Decrypt_NoPadding(const uint8_t *input, uint32_t length, uint8_t *output,
                                         const uint8_t *key, const uint8_t *iv);

/* ---- Base64 and bit fields ------------------------------------------------------------ */

/* The RFC 4648 Base64 alphabet followed by a zero byte. */
ZR_API extern const char base64_code[65];

/*
 * Encodes length source bytes as Base64 (RFC 4648: the characters of base64_code, '=' fill,
 * no line breaks) followed by a zero byte into dest of dest_size bytes, which MUST be at
 * least 4 * ceil(length / 3) + 1. Answers the characters written, 4 * ceil(length / 3),
 * without the zero. Answers -1 and leaves dest untouched for a null source (also when
 * length is 0), a null dest, a dest_size of 0 or too small, or a negative length.
 */
ZR_API int32_t zr_codec_base64_encode(const uint8_t *source, int32_t length, char *dest,
                                      uint32_t dest_size);

/*
 * Answers the unsigned field of width bits at bit position pos of buf, most significant bit
 * first: bit k is bit 7 - k % 8 of byte k / 8, and bit pos becomes the field's top bit. A
 * width above 32 answers the last 32 bits of the field (the earlier ones are shifted out).
 * A width of 0 or less, or a negative pos, answers 0 without reading buf. buf MUST hold
 * bits pos .. pos+width-1; only the bytes holding answered bits are read.
 */
ZR_API uint32_t getbitu(const uint8_t *buf, int32_t pos, int32_t width);

ZR_END_DECLS

#endif /* ZR_CIPHER_H */
