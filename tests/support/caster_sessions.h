// Sessions of the loopback caster's script that the tests of several areas write alike.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "loopback_caster.h"

namespace zr_test {

// A session that streams `source` in frames of `payload` bytes after the first report.
inline caster_session streaming(std::vector<uint8_t> source, size_t payload = 1024,
                                session_end end = session_end::linger,
                                std::chrono::microseconds frame_pause = std::chrono::microseconds{
                                    0}) {
    caster_session s;
    frame_stream f;
    f.source = std::move(source);
    f.payload_size = payload;
    f.frame_pause = frame_pause;
    s.stream = std::move(f);
    s.end = end;
    return s;
}

}  // namespace zr_test
