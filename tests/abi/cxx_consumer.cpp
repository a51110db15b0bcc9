// Every public header in one C++ translation unit, linked against the shared object. Each
// call's result is examined: the program fails when one is not what the headers promise.
#include "zr_cipher.h"
#include "zr_gnss_ntrip.h"
#include "zr_ntrip.h"
#include "zr_platform.h"
#include "zr_socket.h"

#include <cstdio>
#include <cstring>

static_assert(sizeof(ntrip_settings) == 488);
static_assert(sizeof(AES_cipher_ctx) == 192);

namespace {

int failures = 0;

void expect(bool ok, const char *what) {
    if (!ok) {
        std::printf("C++ consumer: %s\n", what);
        ++failures;
    }
}

}  // namespace

int main() {
    char version[ZR_NTRIP_VERSION_SIZE];
    zr_get_sdk_version(version);
    expect(std::strcmp(version, ZR_NTRIP_VERSION_TEXT) == 0, "zr_get_sdk_version");

    // FIPS-197 C.1: the cipher through the shared object's C interface.
    uint8_t key[16], block[16];
    const uint8_t cipher[16] = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                                0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
    for (int i = 0; i < 16; ++i) {
        key[i] = static_cast<uint8_t>(i);
        block[i] = static_cast<uint8_t>(i * 0x11);
    }
    AES_cipher_ctx ctx;
    AES_init_ctx(&ctx, key);
    AES_ECB_encrypt(&ctx, block);
    expect(std::memcmp(block, cipher, sizeof cipher) == 0, "AES_ECB_encrypt (FIPS-197 C.1)");

    expect(zr_ntrip_stop() == -1, "zr_ntrip_stop without consent was not refused");
    expect(std::strcmp(zr_sk_inet_ntoa(zr_sk_inet_addr("127.0.0.1")), "127.0.0.1") == 0,
           "zr_sk_inet_addr / zr_sk_inet_ntoa");
    if (failures == 0) std::printf("C++ consumer: results as the headers promise\n");
    return failures == 0 ? 0 : 1;
}
