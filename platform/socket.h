// Internal side of the socket layer: the steps that write an error text take the caller's
// reason buffer with its capacity (the exported forms assume ZR_SK_ERR_TEXT_SIZE bytes).
#pragma once

#include <cstdint>

#include "platform/reason.h"
#include "zr_socket.h"

namespace zr {

// zr_sk_init with a bounded error text.
int32_t sk_init(int32_t *sk, reason err, int32_t timeout_s);

// zr_sk_uninit with a bounded error text.
int32_t sk_uninit(int32_t sk, reason err);

}  // namespace zr
