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
/* The statistics record has one layout on every ABI: its 64-bit fields at multiples of 8. */
_Static_assert(sizeof(zr_ntrip_statistics) == 648, "zr_ntrip_statistics is 648 bytes");
_Static_assert(offsetof(zr_ntrip_statistics, bytes_received) == 16, "bytes_received");
_Static_assert(offsetof(zr_ntrip_statistics, connected_ms) == 88, "connected_ms");
_Static_assert(offsetof(zr_ntrip_statistics, rtcm_type_count) == 128, "rtcm_type_count");
_Static_assert(offsetof(zr_ntrip_statistics, rtcm_types) == 136, "rtcm_types");
_Static_assert(sizeof(zr_ntrip_rtcm_type_stat) == 16, "zr_ntrip_rtcm_type_stat is 16 bytes");
_Static_assert(sizeof(AES_cipher_ctx) == 192, "AES_cipher_ctx is 192 bytes");
_Static_assert(offsetof(AES_cipher_ctx, iv) == 176, "iv");

/* The static asserts above fix the layouts as a C compiler reads the headers; the checks
 * below fix them as the library, built as C++, writes into the records: a field the two
 * sides place differently shows up as a wrong value read back here. */

static int check(int ok, const char *what) {
    if (!ok) printf("%s\n", what);
    return ok ? 0 : 1;
}

/* The library copies the settings into a context: every field must arrive where C reads it. */
static int settings_reach_the_context(void) {
    ntrip_settings settings;
    memset(&settings, 0, sizeof settings);
    strcpy(settings.url, "caster.example");
    settings.port = 2101;
    strcpy(settings.mountpoint, "MOUNT");
    settings.broadcast_interval = 7;
    strcpy(settings.user, "user");
    strcpy(settings.passwd, "secret");
    strcpy(settings.device_id, "device-id");
    strcpy(settings.device_type, "device-type");
    ntrip_client client;
    memset(&client, 0, sizeof client);
    client.sk = NTRIP_NO_SOCKET;
    int bad = check(zr_ntrip_init(&client, &settings) == 1, "zr_ntrip_init did not answer 1");
    bad |= check(client.is_init == 1, "is_init");
    bad |= check(client.state == NTRIP_STATE_INIT, "state");
    bad |= check(client.broadcast_interval == 7, "broadcast_interval");
    bad |= check(strcmp(client.url, "caster.example") == 0, "url");
    bad |= check(client.port == 2101, "port");
    bad |= check(strcmp(client.mountpoint, "MOUNT") == 0, "mountpoint");
    bad |= check(strcmp(client.user, "user") == 0, "user");
    bad |= check(strcmp(client.passwd, "secret") == 0, "passwd");
    bad |= check(strcmp(client.device_id, "device-id") == 0, "device_id");
    bad |= check(strcmp(client.device_type, "device-type") == 0, "device_type");
    bad |= check(client.sk == NTRIP_NO_SOCKET, "sk");
    bad |= check(client.gga_lock != NULL, "gga_lock");
    zr_ntrip_uninit(&client);
    bad |= check(client.is_init == 0 && client.state == NTRIP_STATE_CLOSED, "uninit");
    zr_mutex_destroy(&client.gga_lock);
    return bad;
}

/* The library keeps the chaining value at iv: what it stores there C must read there. */
static int cipher_context_holds_the_iv(void) {
    uint8_t key[16], iv[16];
    for (int i = 0; i < 16; ++i) {
        key[i] = (uint8_t)i;
        iv[i] = (uint8_t)(0xA0 + i);
    }
    AES_cipher_ctx ctx;
    memset(&ctx, 0, sizeof ctx);
    AES_init_ctx_iv(&ctx, key, iv);
    int bad = check(memcmp(ctx.iv, iv, sizeof iv) == 0, "AES_cipher_ctx iv");
    /* FIPS-197 key expansion: the first round key is the key itself. */
    bad |= check(memcmp(ctx.round_keys, key, sizeof key) == 0, "AES_cipher_ctx round_keys");
    return bad;
}

int main(void) {
    int bad = settings_reach_the_context();
    bad |= cipher_context_holds_the_iv();
    char version[ZR_NTRIP_VERSION_SIZE];
    zr_get_sdk_version(version);
    if (strcmp(version, ZR_NTRIP_VERSION_TEXT) != 0) {
        printf("version: %s\n", version);
        bad = 1;
    }
    {
        /* What the library writes of the statistics, C reads at the same places. */
        zr_ntrip_statistics stats;
        memset(&stats, 0xFF, sizeof stats);
        zr_ntrip_setUserAgreePrivacy(1);
        bad |= check(zr_ntrip_get_statistics(&stats, sizeof stats) == 1, "statistics");
        bad |= check(stats.size == sizeof stats, "statistics size");
        bad |= check(stats.state == 0 && stats.logins == 0 && stats.rtcm_type_count == 0,
                     "statistics before a start");
        bad |= check(stats.last_correction_age_ms == -1, "statistics last_correction_age_ms");
        char gga[ZR_NMEA_GGA_SIZE];
        bad |= check(zr_nmea_format_gga(gga, sizeof gga, 1, 2, 3, 1, 12, 1.0, 0) > 0, "gga");
        bad |= check(zr_ntrip_set_retry_policy(1000, 1000, 0) == 1, "retry policy");
        zr_ntrip_setUserAgreePrivacy(0);
    }
    if (zr_ntrip_stop() != -1) {
        printf("a call without consent was not refused\n");
        bad = 1;
    }
    printf(bad ? "C consumer: FAILED\n" : "C consumer: layouts and calls as expected\n");
    return bad;
}
