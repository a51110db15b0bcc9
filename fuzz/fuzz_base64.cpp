// Base64 of arbitrary bytes of arbitrary lengths into destinations of arbitrary sizes: no
// crash, nothing written outside the destination (it is exactly dest_size bytes), a
// refusal that leaves the destination untouched exactly when it is too small or the source
// is null (an empty source encodes as the empty text), and otherwise OpenSSL's encoding.
//
// Input: 2 bytes that choose the destination size relative to the one needed, then the
// source.
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zr_cipher.h"

#include "fuzz_support.h"

const char zr_fuzz::target_name[] = "fuzz_base64";

namespace {

using zr_fuzz::fail;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const int shift = static_cast<int8_t>(data[0]);  // -128 .. 127 around the size needed
    const bool null_source = data[1] == 0xFF;
    const std::vector<uint8_t> source(data + 2, data + size);
    const size_t length = source.size();
    const size_t needed = 4 * ((length + 2) / 3) + 1;
    const long wanted_size = static_cast<long>(needed) + shift;
    const size_t dest_size = wanted_size < 0 ? 0 : static_cast<size_t>(wanted_size);

    std::vector<char> dest(dest_size > 0 ? dest_size : 1, '#');
    const std::vector<char> before(dest);
    // An empty source is a valid pointer with length 0: it encodes as the empty text.
    const uint8_t *src = null_source ? nullptr : (length > 0 ? source.data() : data + 2);
    const int32_t got = zr_codec_base64_encode(src, static_cast<int32_t>(length), dest.data(),
                                               static_cast<uint32_t>(dest_size));

    const bool refused = src == nullptr || dest_size < needed;
    if (refused) {
        if (got != -1) fail("expected a refusal", got, static_cast<long>(dest_size));
        if (dest != before) fail("a refusal wrote into dest", got, static_cast<long>(dest_size));
        return 0;
    }
    if (got != static_cast<int32_t>(needed - 1)) fail("length", got, static_cast<long>(needed - 1));
    std::vector<uint8_t> want(needed + 1, 0);
    EVP_EncodeBlock(want.data(), source.data(), static_cast<int>(length));
    if (std::memcmp(dest.data(), want.data(), needed) != 0)  // the zero byte included
        fail("encoding differs from OpenSSL", got, 0);
    for (size_t i = needed; i < dest_size; ++i)
        if (dest[i] != '#') fail("wrote behind the zero byte", static_cast<long>(i), 0);
    return 0;
}
