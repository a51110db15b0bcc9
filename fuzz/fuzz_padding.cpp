// PKCS#7 removal and the padded CBC decryption on arbitrary bytes of arbitrary lengths:
// no crash, no access outside the buffers (each is exactly as large as its contract asks,
// so the sanitizers see every overrun), and the same answer as OpenSSL's padded decryption.
//
// Input: 16 bytes of key, 16 of IV, then the ciphertext (also taken as padded plaintext).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "openssl_cipher.h"
#include "zr_cipher.h"

#include "fuzz_support.h"

const char zr_fuzz::target_name[] = "fuzz_padding";

namespace {

using zr_fuzz::fail;

// The padding rule written out: the last byte p is 1..16, no more than the length, and the
// last p bytes all hold p; anything else is refused (0).
int32_t reference_unpad(const uint8_t *data, size_t length) {
    if (length == 0 || length % 16 != 0) return 0;
    const uint8_t p = data[length - 1];
    if (p == 0 || p > 16) return 0;
    for (size_t i = length - p; i < length; ++i)
        if (data[i] != p) return 0;
    return static_cast<int32_t>(length - p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 32) return 0;
    const uint8_t *key = data;
    const uint8_t *iv = data + 16;
    const size_t length = size - 32;
    // Exactly-sized copies: a read or write one byte too far is caught.
    const std::vector<uint8_t> body(data + 32, data + size);

    // Removal on the bytes as they are.
    if (length > 0) {
        std::vector<uint8_t> padded(body);
        const int32_t got = AES_delete_pkcs7Padding(padded.data(), static_cast<uint32_t>(length));
        const int32_t want = reference_unpad(padded.data(), length);
        if (got != want) fail("AES_delete_pkcs7Padding", got, want);
        if (padded != body) fail("AES_delete_pkcs7Padding wrote into its input", 0, 0);
    }

    // Decryption into an output of length rounded up to whole blocks, as the contract asks.
    const size_t room = (length + 15) / 16 * 16;
    std::vector<uint8_t> output(room > 0 ? room : 1, 0xA5);
    const int32_t got = AES_CBC_Decrypt(length > 0 ? body.data() : nullptr,
                                        static_cast<uint32_t>(length), output.data(), key, iv);
    if (got < 0 || static_cast<size_t>(got) > length) fail("AES_CBC_Decrypt range", got, 0);
    if (length > 0 && length % 16 == 0) {
        // OpenSSL's padded decryption (support/openssl_cipher.h); nothing when it refuses.
        const auto reference =
            zr_test::openssl_cipher(EVP_aes_128_cbc(), false, true, key, iv, body);
        const std::vector<uint8_t> plain = reference.value_or(std::vector<uint8_t>{});
        const long want = reference ? static_cast<long>(plain.size()) : -1;
        // A refused padding and a valid empty message both answer 0.
        if (want < 0 ? got != 0 : got != want) fail("AES_CBC_Decrypt against OpenSSL", got, want);
        if (want > 0 && std::memcmp(output.data(), plain.data(), static_cast<size_t>(want)) != 0)
            fail("AES_CBC_Decrypt plaintext differs", got, want);
    } else if (got != 0) {
        fail("AES_CBC_Decrypt accepted a length that is not whole blocks", got,
             static_cast<long>(length));
    }

    // In place: output is the input buffer itself.
    if (length > 0 && length % 16 == 0) {
        std::vector<uint8_t> in_place(body);
        const int32_t again = AES_CBC_Decrypt(in_place.data(), static_cast<uint32_t>(length),
                                              in_place.data(), key, iv);
        if (again != got) fail("AES_CBC_Decrypt in place", again, got);
        if (std::memcmp(in_place.data(), output.data(), length) != 0)
            fail("AES_CBC_Decrypt in place differs", again, got);
    }
    return 0;
}
