/*
 * Embedding libzrntrip from C: start the client, hand in the position every second, take
 * the corrections in a callback, stop.
 *
 *   ntrip_example_c HOST PORT MOUNT USER [SECONDS]    (password in ZRNTRIP_PASSWORD)
 *   ntrip_example_c --version
 */
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "zr_ntrip.h"

static atomic_ulong received;

/* On the library's worker thread: hand the bytes to the positioning engine here. */
static void on_rtcm(const char *data, uint32_t length) {
    (void)data;
    atomic_fetch_add(&received, length);
}

static void on_log(const char *line, uint32_t length) {
    fprintf(stderr, "%.*s\n", (int)length, line);
}

/* A GGA sentence: the body between '$' and '*' with its XOR checksum. */
static void make_gga(char *out, size_t size, const char *body) {
    unsigned sum = 0;
    for (const char *p = body; *p; ++p) sum ^= (unsigned char)*p;
    snprintf(out, size, "$%s*%02X\r\n", body, sum);
}

static void copy(char *field, size_t size, const char *text) {
    strncpy(field, text, size - 1);
    field[size - 1] = '\0';
}

int main(int argc, char **argv) {
    char version[ZR_NTRIP_VERSION_SIZE];
    /* Only once the user has agreed to the app's privacy terms; every call answers -1
     * until then. */
    zr_ntrip_setUserAgreePrivacy(1);
    zr_ntrip_get_version(version);
    printf("%s\n", version);
    if (argc == 2 && strcmp(argv[1], "--version") == 0) return 0;
    const char *password = getenv("ZRNTRIP_PASSWORD");
    if (argc < 5 || !password) {
        fprintf(stderr, "usage: %s HOST PORT MOUNT USER [SECONDS] (password in ZRNTRIP_PASSWORD)\n",
                argv[0]);
        return 2;
    }

    ntrip_settings s;
    memset(&s, 0, sizeof s);
    copy(s.url, sizeof s.url, argv[1]);
    s.port = atoi(argv[2]);
    copy(s.mountpoint, sizeof s.mountpoint, argv[3]);
    s.broadcast_interval = 1;
    copy(s.user, sizeof s.user, argv[4]);
    copy(s.passwd, sizeof s.passwd, password);
    copy(s.device_id, sizeof s.device_id, "example-device");
    copy(s.device_type, sizeof s.device_type, "example");
    const int seconds = argc > 5 ? atoi(argv[5]) : 10;

    zr_ntrip_start_log(3, on_log); /* errors only */
    const int32_t started = zr_ntrip_start(&s, on_rtcm);
    memset(s.passwd, 0, sizeof s.passwd); /* the library keeps its own copy */
    if (started != 1) {
        fprintf(stderr, "zr_ntrip_start answered %d\n", started);
        return 1;
    }
    char gga[128];
    make_gga(gga, sizeof gga,
             "GPGGA,120000.00,4808.23200,N,01134.53600,E,1,12,1.0,520.000,M,0.000,M,,");
    for (int i = 0; i < seconds; ++i) {
        zr_ntrip_send_nmea(gga); /* whenever the device has a new position */
        sleep(1);
        printf("state %d, %lu bytes of corrections\n", zr_ntrip_get_ConnectState(),
               (unsigned long)atomic_load(&received));
    }
    zr_ntrip_stop(); /* returns once the worker has ended */
    zr_ntrip_stop_log();
    return atomic_load(&received) > 0 ? 0 : 3;
}
