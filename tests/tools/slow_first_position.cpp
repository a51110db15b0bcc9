// Preloaded into zrntrip-client by a tools test: the first zr_ntrip_send_nmea of the process,
// on whichever thread makes it, waits half a second before it reaches the library, so that a
// worker which logs in meanwhile meets an empty position store unless the sentence was handed
// in before its first report.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int32_t zr_ntrip_send_nmea(const char *gga) {
    static std::atomic<bool> first{true};
    using send_fn = int32_t (*)(const char *);
    static const send_fn real = reinterpret_cast<send_fn>(dlsym(RTLD_NEXT, "zr_ntrip_send_nmea"));
    if (first.exchange(false)) usleep(500 * 1000);
    return real != nullptr ? real(gga) : -100;
}
