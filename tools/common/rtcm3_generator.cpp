#include "tools/common/rtcm3_generator.h"

#include <chrono>
#include <cmath>

#include "crypto/rtcm3.h"

namespace zr_tools {

namespace {

constexpr double pi = 3.14159265358979323846;
// Ranges are kept in milliseconds of light travel because the MSM range fields are coded in that
// unit.
constexpr double light_ms = 299792.458;  // metres per millisecond
constexpr uint64_t week_ms = 604800000;
// Seconds from the Unix origin, 1970-01-01, to the GPS origin, 1980-01-06, leap seconds not
// counted.
constexpr int64_t gps_minus_unix_s = 315964800;
constexpr int64_t leap_seconds = 18;
constexpr int64_t bds_minus_gps_ms = -14000;  // BeiDou time runs 14 s behind GPS time

class bit_writer {
  public:
    // Appends the low width bits of value, highest first; higher bits are ignored. A new byte
    // starts as 0, so an unfinished last byte is padded with zero bits: put(5, 3) alone leaves 101
    // and five zeros, 0xA0.
    void put(uint64_t value, unsigned width) {
        for (unsigned i = width; i > 0; --i) {
            if (bits_ % 8 == 0) bytes_.push_back(0);
            if ((value >> (i - 1)) & 1u)
                bytes_.back() |= static_cast<uint8_t>(0x80u >> (bits_ % 8));
            ++bits_;
        }
    }
    void put_signed(int64_t value, unsigned width) {
        // A shift by 64 would be undefined, hence the separate mask for that width. In width 4, -1
        // becomes 1111.
        put(static_cast<uint64_t>(value) &
                ((width >= 64) ? ~uint64_t{0} : ((uint64_t{1} << width) - 1)),
            width);
    }
    // Moves the bytes out while bits_ keeps its count, so the writer must not be used afterwards.
    std::vector<uint8_t> take() { return std::move(bytes_); }

  private:
    std::vector<uint8_t> bytes_;
    size_t bits_ = 0;
};

// Both number lists must ascend: the masks name satellites and signals in ascending order, while
// the data fields are written in list order, and a receiver pairs the two by position.
struct constellation {
    uint16_t type;                  // the MSM4 message
    std::vector<unsigned> prns;     // satellite numbers, 1 .. 64
    std::vector<unsigned> signals;  // signal numbers, 1 .. 32
    int64_t time_offset_ms;         // constellation time minus GPS time
};

const std::vector<constellation> &constellations() {
    static const std::vector<constellation> list = {
        {1074, {2, 5, 12, 19, 25, 29}, {2, 16}, 0},         // GPS L1 C/A, L2C
        {1094, {3, 8, 13, 26}, {2, 23}, 0},                 // Galileo E1 C, E5a Q
        {1124, {6, 14, 21, 33}, {2, 14}, bds_minus_gps_ms}  // BeiDou B1I, B2I
    };
    return list;
}

// The simulated range of a satellite at a time, in milliseconds of light travel.
double range_ms(unsigned constellation_index, unsigned prn, double seconds) {
    // The phase sets the satellites apart. The sine moves the range between 19500 and 24500 km,
    // about 65.0 to 81.7 ms, so its whole milliseconds fit the 8-bit field in msm4_message.
    const double phase = 0.37 * prn + 1.9 * constellation_index;
    const double metres = 22000e3 + 2500e3 * std::sin(2 * pi * seconds / 43080.0 + phase);
    return metres / light_ms;
}

std::vector<uint8_t> msm4_message(const rtcm3_station &station, size_t index, uint64_t gps_ms,
                                  bool more_follow) {
    const constellation &c = constellations()[index];
    // The offset is applied before the modulo, so the BeiDou week turns over 14 s after the GPS
    // week. At gps_ms = 604805000 the GPS field holds 5000, the BeiDou field still 604791000.
    const uint64_t own_ms = static_cast<uint64_t>(static_cast<int64_t>(gps_ms) + c.time_offset_ms);
    const double seconds = static_cast<double>(gps_ms) / 1000.0;
    bit_writer w;
    w.put(c.type, 12);
    w.put(station.id, 12);
    w.put(own_ms % week_ms, 30);  // epoch time: milliseconds of the week
    w.put(more_follow ? 1 : 0, 1);
    w.put(0, 3);  // issue of data station
    w.put(0, 7);  // reserved
    w.put(0, 2);  // clock steering
    w.put(0, 2);  // external clock
    w.put(0, 1);  // divergence-free smoothing
    w.put(0, 3);  // smoothing interval
    uint64_t sat_mask = 0;
    // Number 1 is the mask's highest bit and is sent first; satellite 2 sets bit 62. The signal
    // mask below works the same way from bit 31.
    for (unsigned prn : c.prns) sat_mask |= uint64_t{1} << (64 - prn);
    w.put(sat_mask, 64);
    uint32_t sig_mask = 0;
    for (unsigned s : c.signals) sig_mask |= uint32_t{1} << (32 - s);
    w.put(sig_mask, 32);
    for (size_t i = 0; i < c.prns.size() * c.signals.size(); ++i) w.put(1, 1);  // every cell

    std::vector<double> rough(c.prns.size());
    for (size_t s = 0; s < c.prns.size(); ++s) {
        const double r = range_ms(static_cast<unsigned>(index), c.prns[s], seconds);
        // Later fields carry the difference from this rounded value, not from the true range. For
        // 72.3456 ms it is 74082 / 1024: 72 goes into the 8-bit field and 354 into the 10-bit
        // field.
        rough[s] = std::round(r * 1024.0) / 1024.0;  // what the two rough fields carry
        w.put(static_cast<uint64_t>(std::floor(rough[s])), 8);
    }
    for (size_t s = 0; s < c.prns.size(); ++s)
        w.put(static_cast<uint64_t>((rough[s] - std::floor(rough[s])) * 1024.0 + 0.5) % 1024, 10);
    // MSM groups data by kind, so each field runs over all cells before the next kind begins.
    // Rounding leaves at most 1/2048 ms, which is 8192 units of 2^-24 ms and fits 15 signed bits
    // even with the small step added per signal.
    for (size_t s = 0; s < c.prns.size(); ++s)
        for (size_t g = 0; g < c.signals.size(); ++g) {
            const double fine =
                range_ms(static_cast<unsigned>(index), c.prns[s], seconds) - rough[s];
            w.put_signed(static_cast<int64_t>(std::lround(fine * std::ldexp(1.0, 24))) +
                             static_cast<int64_t>(g) * 3,
                         15);
        }
    for (size_t s = 0; s < c.prns.size(); ++s)
        for (size_t g = 0; g < c.signals.size(); ++g) {
            const double fine =
                range_ms(static_cast<unsigned>(index), c.prns[s], seconds) - rough[s];
            // The same remainder in units of 2^-29 ms is at most 262144, well inside 22 signed
            // bits.
            w.put_signed(static_cast<int64_t>(std::lround(fine * std::ldexp(1.0, 29))), 22);
        }
    for (size_t i = 0; i < c.prns.size() * c.signals.size(); ++i) w.put(15, 4);  // lock time
    for (size_t i = 0; i < c.prns.size() * c.signals.size(); ++i) w.put(0, 1);   // half cycle
    // The strengths stay within 38 to 49: satellite 2 with the second signal gives 38 + 17 % 12 =
    // 43.
    for (size_t s = 0; s < c.prns.size(); ++s)
        for (size_t g = 0; g < c.signals.size(); ++g) w.put(38 + (c.prns[s] * 7 + g * 3) % 12, 6);
    return w.take();
}

}  // namespace

void ecef_of(double latitude_deg, double longitude_deg, double height_m, double xyz[3]) {
    constexpr double a = 6378137.0;
    constexpr double f = 1.0 / 298.257223563;
    constexpr double e2 = f * (2 - f);
    const double lat = latitude_deg * pi / 180.0;
    const double lon = longitude_deg * pi / 180.0;
    // The ellipsoid's radius of curvature at this latitude. z scales it by 1 - e2 because the
    // earth is flattened towards the poles.
    const double n = a / std::sqrt(1 - e2 * std::sin(lat) * std::sin(lat));
    xyz[0] = (n + height_m) * std::cos(lat) * std::cos(lon);
    xyz[1] = (n + height_m) * std::cos(lat) * std::sin(lon);
    xyz[2] = (n * (1 - e2) + height_m) * std::sin(lat);
}

std::vector<uint8_t> rtcm3_frame_of(const std::vector<uint8_t> &payload) {
    std::vector<uint8_t> frame{RTCM3_PREAMBLE, static_cast<uint8_t>((payload.size() >> 8) & 0x03),
                               static_cast<uint8_t>(payload.size() & 0xFF)};
    frame.insert(frame.end(), payload.begin(), payload.end());
    // The CRC covers header and payload, so it is taken before its own three bytes are appended,
    // highest byte first.
    const uint32_t crc = rtcm3_crc24q(frame.data(), frame.size());
    frame.push_back(static_cast<uint8_t>(crc >> 16));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    frame.push_back(static_cast<uint8_t>(crc));
    return frame;
}

std::vector<uint8_t> station_message(const rtcm3_station &station) {
    double xyz[3];
    ecef_of(station.latitude_deg, station.longitude_deg, station.height_m, xyz);
    bit_writer w;
    w.put(1005, 12);
    w.put(station.id, 12);
    w.put(0, 6);                                       // ITRF realisation year
    w.put(1, 1);                                       // GPS
    w.put(0, 1);                                       // GLONASS
    w.put(1, 1);                                       // Galileo
    w.put(0, 1);                                       // reference station, not a physical one
    // 38 signed bits of 0.1 mm reach about 13743 km, more than the earth's radius. The whole
    // message is 152 bits, 19 bytes without padding.
    w.put_signed(std::llround(xyz[0] * 10000.0), 38);  // 0.1 mm
    w.put(0, 1);                                       // single receiver oscillator
    w.put(0, 1);                                       // reserved
    w.put_signed(std::llround(xyz[1] * 10000.0), 38);
    w.put(0, 2);  // quarter cycle indicator
    w.put_signed(std::llround(xyz[2] * 10000.0), 38);
    return w.take();
}

std::vector<uint8_t> generate_epoch(const rtcm3_station &station, uint64_t gps_ms,
                                    bool with_station) {
    std::vector<uint8_t> out;
    if (with_station) out = rtcm3_frame_of(station_message(station));
    const size_t count = constellations().size();
    for (size_t i = 0; i < count; ++i) {
        // The last message alone gets more_follow = false, so rtcm3_epoch_end answers 1 for it and
        // 0 for those before it.
        const std::vector<uint8_t> frame =
            rtcm3_frame_of(msm4_message(station, i, gps_ms, i + 1 < count));
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

uint64_t gps_ms_now() {
    const auto unix_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    // Leap seconds make GPS time run ahead, so less is subtracted: the Unix time 1700000000 s
    // becomes 1700000000 - 315964782 = 1384035218 s.
    return static_cast<uint64_t>(unix_ms - (gps_minus_unix_s - leap_seconds) * 1000);
}

std::vector<uint16_t> epoch_types(bool with_station) {
    std::vector<uint16_t> types;
    if (with_station) types.push_back(1005);
    for (const constellation &c : constellations()) types.push_back(c.type);
    return types;
}

}  // namespace zr_tools
