// The GGA store: the latest position sentence handed in by the application and the time of
// the last successful position report. Process-wide, zero at load, kept across stops.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zr {

// Room for 511 characters and the terminating zero.
inline constexpr size_t gga_capacity = 512;

// The stored sentence, zero-terminated; read and written only while the client's gga_lock
// is held.
char *gga_sentence();

// get_ticktime() of the last successful report; 0 at load and after every reconnection.
// Written by the worker (reports, reconnection), read by the worker loop and by tests.
std::atomic<uint32_t> &gga_report_time();

}  // namespace zr
