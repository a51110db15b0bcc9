// GGA sentences from numbers: the position an app has (degrees, metres, a fix quality, a
// satellite count, an HDOP and a UTC time) as the sentence a caster reads.
//
// Every number is written from integers: printf's %f follows the C library's locale, which
// an app may have set to one with a decimal comma. No function of the maths library is
// used either (on Android it is a library of its own, which this one does not need). The
// integers are 32-bit wherever they are divided or converted from a double: on 32-bit ARM a
// 64-bit division or a double's conversion to 64 bits is a helper call that Android's C
// library does not export to apps.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "zr_ntrip.h"

namespace {

constexpr uint32_t day_ms = 86400000;
constexpr uint32_t minute_e5 = 100000;  // a minute in units of 1e-5 minutes

// round(x) for 0 <= x < 2^32 - 1.
uint32_t round_positive(double x) { return static_cast<uint32_t>(x + 0.5); }

// x mod d for d below 2^31, bit by bit over x's two halves (no 64-bit division).
uint32_t mod_u64(uint64_t x, uint32_t d) {
    const uint32_t halves[2] = {static_cast<uint32_t>(x >> 32), static_cast<uint32_t>(x)};
    uint32_t r = 0;
    for (const uint32_t half : halves) {
        for (int bit = 31; bit >= 0; --bit) {
            r = (r << 1) | ((half >> bit) & 1u);
            if (r >= d) r -= d;
        }
    }
    return r;
}

// The millisecond of the day of a time in milliseconds since 1970, also before 1970.
uint32_t ms_of_day(int64_t utc_time_ms) {
    if (utc_time_ms >= 0) return mod_u64(static_cast<uint64_t>(utc_time_ms), day_ms);
    const uint32_t before = mod_u64(0u - static_cast<uint64_t>(utc_time_ms), day_ms);
    return before == 0 ? 0 : day_ms - before;
}

struct out_text {
    char *at;
    size_t left;  // room, the zero byte included
    bool fits = true;

    void put(const char *format, long long a = 0, long long b = 0, long long c = 0) {
        if (!fits) return;
        const int n = std::snprintf(at, left, format, a, b, c);
        if (n < 0 || static_cast<size_t>(n) >= left) {
            fits = false;
            return;
        }
        at += n;
        left -= static_cast<size_t>(n);
    }
};

// "ddmm.mmmmm" (degree_digits 2) or "dddmm.mmmmm" (3) and its hemisphere letter.
void put_angle(out_text &out, double degrees, int degree_digits, char positive, char negative) {
    const uint32_t total = round_positive((degrees < 0 ? -degrees : degrees) * 60.0 * minute_e5);
    const uint32_t whole = total / (60 * minute_e5);
    const uint32_t rest = total % (60 * minute_e5);
    out.put(degree_digits == 2 ? "%02lld" : "%03lld", whole);
    out.put("%02lld.%05lld,", rest / minute_e5, rest % minute_e5);
    const char hemisphere[3] = {degrees < 0 && total > 0 ? negative : positive, ',', '\0'};
    out.put(hemisphere);
}

// A value with `decimals` decimals (1 or 3), its sign written only when it does not round
// to zero.
void put_decimal(out_text &out, double value, int decimals) {
    const uint32_t scale = decimals == 1 ? 10 : 1000;
    const uint32_t units =
        round_positive((value < 0 ? -value : value) * static_cast<double>(scale));
    if (value < 0 && units > 0) out.put("-");
    // Divided by constants, never by `scale`: a division by a variable is a helper call on
    // 32-bit ARM.
    if (decimals == 1) out.put("%lld.%01lld", units / 10, units % 10);
    else out.put("%lld.%03lld", units / 1000, units % 1000);
}

bool in_range(double x, double low, double high) {
    return std::isfinite(x) && x >= low && x <= high;
}

}  // namespace

/* see zr_ntrip.h */
int32_t zr_nmea_format_gga(char *buffer, uint32_t capacity, double latitude_deg,
                           double longitude_deg, double altitude_m, int32_t fix_quality,
                           int32_t satellites, double hdop, int64_t utc_time_ms) {
    if (buffer == nullptr) return ZR_NMEA_ERR_BUFFER;
    if (capacity > 0) buffer[0] = '\0';
    if (fix_quality < 0 || fix_quality > 8) return ZR_NMEA_ERR_FIX_QUALITY;
    if (satellites < 0 || satellites > 99) return ZR_NMEA_ERR_SATELLITES;
    const bool fix = fix_quality != 0;
    if (fix) {
        if (!in_range(latitude_deg, -90.0, 90.0)) return ZR_NMEA_ERR_LATITUDE;
        if (!in_range(longitude_deg, -180.0, 180.0)) return ZR_NMEA_ERR_LONGITUDE;
        // Refused also where the millimetres round up to a million metres.
        if (!std::isfinite(altitude_m) || altitude_m <= -1e6 || altitude_m >= 1e6 ||
            round_positive((altitude_m < 0 ? -altitude_m : altitude_m) * 1000.0) >= 1000000000u)
            return ZR_NMEA_ERR_ALTITUDE;
        if (!in_range(hdop, 0.0, 99.9)) return ZR_NMEA_ERR_HDOP;
    }

    char text[ZR_NMEA_GGA_SIZE];
    out_text out{text, sizeof text};
    // The time of day, also before 1970; hundredths cut, so the day never rolls over.
    const uint32_t of_day = ms_of_day(utc_time_ms);
    out.put("$GPGGA,%02lld%02lld", of_day / 3600000, of_day / 60000 % 60);
    out.put("%02lld.%02lld,", of_day / 1000 % 60, of_day % 1000 / 10);
    if (fix) {
        put_angle(out, latitude_deg, 2, 'N', 'S');
        put_angle(out, longitude_deg, 3, 'E', 'W');
    } else {
        out.put(",,,,");
    }
    out.put("%lld,%02lld,", fix_quality, satellites);
    if (fix) put_decimal(out, hdop, 1);
    out.put(",");
    if (fix) put_decimal(out, altitude_m, 3);
    out.put(fix ? ",M,0.000,M,," : ",M,,M,,");
    unsigned sum = 0;
    for (const char *c = text + 1; c < out.at; ++c) sum ^= static_cast<unsigned char>(*c);
    out.put("*%02llX\r\n", sum);
    // The buffer is sized for the longest sentence the ranges above allow.
    if (!out.fits) return ZR_NMEA_ERR_BUFFER;

    const size_t length = static_cast<size_t>(out.at - text);
    if (length + 1 > capacity) return ZR_NMEA_ERR_BUFFER;
    std::memcpy(buffer, text, length + 1);
    return static_cast<int32_t>(length);
}
