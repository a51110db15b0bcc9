// The version text, built from the CMake project version.
#include <cstring>

#include "client_version.h"
#include "zr_ntrip.h"

namespace {

constexpr char version_text[] = ZRNTRIP_VERSION_TEXT_BUILT;

constexpr bool same_text(const char *a, const char *b) {
    for (; *a != '\0' || *b != '\0'; ++a, ++b)
        if (*a != *b) return false;
    return true;
}

// The header tells applications the text and its size: the build must agree with it.
static_assert(sizeof version_text == ZR_NTRIP_VERSION_SIZE);
static_assert(same_text(version_text, ZR_NTRIP_VERSION_TEXT));

}  // namespace

/* see zr_ntrip.h */
void zr_get_sdk_version(char *buffer) {
    if (buffer == nullptr) return;
    std::memcpy(buffer, version_text, sizeof version_text);
}
