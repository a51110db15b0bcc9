// The version text: ZR_NTRIP_VERSION_TEXT of the public header, where the version is written
// once (the build reads the project's version from it).
#include <cstring>

#include "zr_ntrip.h"

namespace {

constexpr char version_text[] = ZR_NTRIP_VERSION_TEXT;

// The header tells applications the size of a buffer that holds the text.
static_assert(sizeof version_text == ZR_NTRIP_VERSION_SIZE);

}  // namespace

/* see zr_ntrip.h */
void zr_get_sdk_version(char *buffer) {
    if (buffer == nullptr) return;
    std::memcpy(buffer, version_text, sizeof version_text);
}
