// Placeholder until the frame decoder lands.
#include "client/frames.h"

namespace zr {
void process_enc_rtcm(const uint8_t *, int32_t) {}
void frames_reset() {}
}  // namespace zr
