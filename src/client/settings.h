// The settings record: the checks of a start and the copy into a client context.
#pragma once

#include "zr_ntrip.h"

namespace zr {

// True when a text field that the caster needs is empty (url, mountpoint, user, passwd,
// device_id, device_type, tested in that order) or the port is 0; when mountpoint,
// device_id or device_type holds a control byte (below 0x20, or 0x7F) before its zero
// byte; or when the login request these settings make would not fit its buffer.
bool settings_wrong(const ntrip_settings *settings);

// Copies the text fields (each up to its zero byte, never past its array, cut to its size
// less one and always terminated), the port and the interval (1 when 0 or less).
void settings_copy(ntrip_client *client, const ntrip_settings *settings);

// Clears what settings_copy wrote: texts all zero bytes, port 0, interval 1.
void settings_clear(ntrip_client *client);

}  // namespace zr
