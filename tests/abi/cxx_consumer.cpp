// Every public header in one C++ translation unit, linked against the shared object.
#include "zr_cipher.h"
#include "zr_gnss_ntrip.h"
#include "zr_ntrip.h"
#include "zr_platform.h"
#include "zr_socket.h"

#include <cstdio>

int main() {
    static_assert(sizeof(ntrip_settings) == 488);
    char version[ZR_NTRIP_VERSION_SIZE];
    zr_get_sdk_version(version);
    std::printf("%s\n", version);
    return get_ticktime() == 0 ? 1 : 0;
}
