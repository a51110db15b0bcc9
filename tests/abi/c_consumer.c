/* A C11 program that includes every public header and uses the shared library the way an
 * application written in C does. The record layouts cross the boundary: they are checked at
 * compile time here and again at run time. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "zr_cipher.h"
#include "zr_export.h"
#include "zr_gnss_ntrip.h"
#include "zr_ntrip.h"
#include "zr_platform.h"
#include "zr_socket.h"

_Static_assert(sizeof(ntrip_settings) == 488, "ntrip_settings is 488 bytes");
_Static_assert(offsetof(ntrip_settings, url) == 0, "url");
_Static_assert(offsetof(ntrip_settings, port) == 128, "port");
_Static_assert(offsetof(ntrip_settings, mountpoint) == 132, "mountpoint");
_Static_assert(offsetof(ntrip_settings, broadcast_interval) == 164, "broadcast_interval");
_Static_assert(offsetof(ntrip_settings, user) == 168, "user");
_Static_assert(offsetof(ntrip_settings, passwd) == 200, "passwd");
_Static_assert(offsetof(ntrip_settings, device_id) == 232, "device_id");
_Static_assert(offsetof(ntrip_settings, device_type) == 360, "device_type");
_Static_assert(sizeof(AES_cipher_ctx) == 192, "AES_cipher_ctx is 192 bytes");
_Static_assert(offsetof(AES_cipher_ctx, iv) == 176, "iv");

struct field {
    const char *name;
    size_t offset, expect;
};

int main(void) {
    const struct field fields[] = {
        {"sizeof ntrip_settings", sizeof(ntrip_settings), 488},
        {"url", offsetof(ntrip_settings, url), 0},
        {"port", offsetof(ntrip_settings, port), 128},
        {"mountpoint", offsetof(ntrip_settings, mountpoint), 132},
        {"broadcast_interval", offsetof(ntrip_settings, broadcast_interval), 164},
        {"user", offsetof(ntrip_settings, user), 168},
        {"passwd", offsetof(ntrip_settings, passwd), 200},
        {"device_id", offsetof(ntrip_settings, device_id), 232},
        {"device_type", offsetof(ntrip_settings, device_type), 360},
        {"sizeof AES_cipher_ctx", sizeof(AES_cipher_ctx), 192},
        {"iv", offsetof(AES_cipher_ctx, iv), 176},
    };
    int bad = 0;
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) {
        if (fields[i].offset != fields[i].expect) {
            printf("%s: %zu, expected %zu\n", fields[i].name, fields[i].offset, fields[i].expect);
            bad = 1;
        }
    }
    char version[ZR_NTRIP_VERSION_SIZE];
    zr_get_sdk_version(version);
    if (strcmp(version, ZR_NTRIP_VERSION_TEXT) != 0) {
        printf("version: %s\n", version);
        bad = 1;
    }
    if (zr_ntrip_stop() != -1) {
        printf("a call without consent was not refused\n");
        bad = 1;
    }
    printf(bad ? "C consumer: FAILED\n" : "C consumer: layouts and calls as expected\n");
    return bad;
}
