// RTCM 3 frames: the scanner against real captures and a table of damaged streams, and the
// generator's frames checked by an independent reader (CRC-24Q bit by bit, fields by hand).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "crypto/rtcm3.h"
#include "tools/common/rtcm3_generator.h"
#include "rtcm3_reference.h"

namespace {

using namespace zr_test;

// v & (v - 1) clears the lowest set bit, so the loop runs once for each set bit: 1100, 1000, 0.
unsigned popcount(uint64_t v) {
    unsigned n = 0;
    for (; v; v &= v - 1) ++n;
    return n;
}

// Geodetic position of ECEF coordinates (WGS 84), by iteration.
void geodetic_of(const double xyz[3], double &lat_deg, double &lon_deg, double &h) {
    const double a = 6378137.0, f = 1 / 298.257223563, e2 = f * (2 - f);
    const double p = std::hypot(xyz[0], xyz[1]);
    // This first guess is exact at height 0; the loop then corrects it for the height.
    double lat = std::atan2(xyz[2], p * (1 - e2));
    for (int i = 0; i < 10; ++i) {
        const double n = a / std::sqrt(1 - e2 * std::sin(lat) * std::sin(lat));
        // Divides by cos(lat), so this does not hold near the poles. The height belongs to the
        // latitude of the round before, which no longer matters once the rounds have converged.
        h = p / std::cos(lat) - n;
        lat = std::atan2(xyz[2], p * (1 - e2 * n / (n + h)));
    }
    lat_deg = lat * 180 / M_PI;
    lon_deg = std::atan2(xyz[1], xyz[0]) * 180 / M_PI;
}

struct scan_record {
    std::vector<std::pair<uint16_t, bool>> frames;  // type, CRC right
    std::vector<size_t> sizes;
};

// The scanner's callback: context is the scan_record that scan_in_chunks hands to rtcm3_scan.
// Frames with a wrong CRC are recorded too, so tests can compare the whole sequence.
void record(const rtcm3_frame *frame, void *context) {
    auto *r = static_cast<scan_record *>(context);
    r->frames.emplace_back(frame->type, frame->crc_ok);
    r->sizes.push_back(frame->size);
}

// One scanner lives through all chunks, so a frame cut between two calls has to be completed from
// its state. chunk must not be 0, or the loop would not advance; the last chunk is shortened to
// what is left.
scan_record scan_in_chunks(const bytes &stream, size_t chunk, uint64_t *outside = nullptr) {
    rtcm3_scanner s;
    rtcm3_scanner_init(&s);
    scan_record r;
    for (size_t at = 0; at < stream.size(); at += chunk)
        rtcm3_scan(&s, stream.data() + at, std::min(chunk, stream.size() - at), record, &r);
    if (outside) *outside = s.outside;
    return r;
}

TEST(rtcm3_crc, matches_the_check_value_and_the_bitwise_definition) {
    // CRC-24Q of "123456789" (polynomial 0x1864CFB, initial 0, no reflection).
    const std::string check = "123456789";
    EXPECT_EQ(rtcm3_crc24q(reinterpret_cast<const uint8_t *>(check.data()), check.size()),
              0xCDE703u);
    bytes noise(777);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 131 + (i >> 3));
    for (size_t n : {0, 1, 2, 3, 100, 777})
        EXPECT_EQ(rtcm3_crc24q(noise.data(), n), crc24q_bitwise(noise.data(), n)) << n << " bytes";
}

TEST(rtcm3_scanner, real_captures_are_found_whole_in_any_chunking) {
    const std::string dir = ZR_SHARED_DATA_DIR "/rtcm3/";
    const bytes stream = read_file(dir + "msm7_gps_glo_gal_bds_eph_32s.rtcm3");
    if (stream.empty()) GTEST_SKIP() << "no capture in " << dir;
    uint64_t outside = 1;
    const scan_record whole = scan_in_chunks(stream, stream.size(), &outside);
    EXPECT_EQ(whole.frames.size(), 292u);  // the capture's frame count
    EXPECT_EQ(outside, 0u);
    for (const auto &f : whole.frames) EXPECT_TRUE(f.second) << "frame of type " << f.first;
    // The same frames fed byte by byte and in odd chunks, and matching an independent walk.
    for (size_t chunk : {1, 7, 1029, 4096}) {
        const scan_record part = scan_in_chunks(stream, chunk);
        EXPECT_EQ(part.frames, whole.frames) << "chunks of " << chunk;
    }
    const std::vector<plain_frame> independent = split_frames(stream);
    ASSERT_EQ(independent.size(), whole.frames.size());
    for (size_t i = 0; i < independent.size(); ++i)
        EXPECT_EQ(independent[i].type, whole.frames[i].first);
}

TEST(rtcm3_scanner, damaged_streams) {
    const bytes a = zr_tools::rtcm3_frame_of({0x3E, 0xD0, 0x01, 0x02});  // type 1005
    const bytes b = zr_tools::rtcm3_frame_of({0x43, 0x20, 0x00});        // type 1074
    auto join = [](std::initializer_list<bytes> parts) {
        bytes out;
        for (const bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    bytes bad_crc = a;
    bad_crc.back() ^= 0x01;
    bytes reserved = a;
    reserved[1] |= 0x04;
    const bytes a_head(a.begin(), a.begin() + 5);
    struct row {
        const char *name;
        bytes stream;
        std::vector<std::pair<uint16_t, bool>> frames;
        uint64_t outside;
    };
    const std::vector<row> rows = {
        {"two frames", join({a, b}), {{1005, true}, {1074, true}}, 0},
        {"garbage before and between",
         join({{'x', 'y', 0x00}, a, {0x55}, b}),
         {{1005, true}, {1074, true}},
         4},
        {"zero fill between", join({a, bytes(11, 0), b}), {{1005, true}, {1074, true}}, 11},
        {"a wrong CRC is reported, the next frame still found",
         join({bad_crc, b}),
         {{1005, false}, {1074, true}},
         bad_crc.size()},
        {"a frame behind a false preamble",
         join({{0xD3, 0x00, 0x02}, b}),
         {{0xD30, false}, {1074, true}},
         3},  // its payload: the next frame's first bytes
        {"reserved bits set: no frame", join({reserved, b}), {{1074, true}}, reserved.size()},
        {"a frame cut short at the end", join({b, a_head}), {{1074, true}}, 0},
    };
    for (const row &r : rows) {
        for (size_t chunk : {size_t{1}, r.stream.size()}) {
            uint64_t outside = 0;
            const scan_record got = scan_in_chunks(r.stream, chunk, &outside);
            EXPECT_EQ(got.frames, r.frames) << r.name << ", chunks of " << chunk;
            EXPECT_EQ(outside, r.outside) << r.name << ", chunks of " << chunk;
        }
    }
}

TEST(rtcm3_fields, read_inside_the_payload_only) {
    const bytes p = {0xAB, 0xCD, 0xEF};
    EXPECT_EQ(rtcm3_field(p.data(), p.size(), 0, 12), 0xABCu);
    EXPECT_EQ(rtcm3_field(p.data(), p.size(), 12, 12), 0xDEFu);
    EXPECT_EQ(rtcm3_field(p.data(), p.size(), 13, 12), 0u);       // one bit past the end
    EXPECT_EQ(rtcm3_signed_field(p.data(), p.size(), 0, 4), -6);  // 0xA
    EXPECT_EQ(rtcm3_field(p.data(), p.size(), 0, 0), 0u);
}

TEST(rtcm3_generator, epoch_frames_pass_an_independent_check_and_decode_as_their_types) {
    zr_tools::rtcm3_station station;
    station.latitude_deg = -35.316;
    station.longitude_deg = 149.01;
    station.height_m = 803.25;
    station.id = 77;
    // An epoch with the station message, one without, and one at the end of a GPS week.
    const uint64_t week_ms = 604800000ull;
    const uint64_t times[] = {2009 * week_ms + 345600000, 2009 * week_ms + 345601000,
                              2010 * week_ms - 1000};
    for (uint64_t t : times) {
        for (bool with_station : {true, false}) {
            const bytes stream = zr_tools::generate_epoch(station, t, with_station);
            const std::vector<plain_frame> frames = split_frames(stream);
            std::vector<uint16_t> types;
            for (const auto &f : frames) types.push_back(f.type);
            EXPECT_EQ(types, zr_tools::epoch_types(with_station));
            const std::vector<uint16_t> expected =
                with_station ? std::vector<uint16_t>{1005, 1074, 1094, 1124}
                             : std::vector<uint16_t>{1074, 1094, 1124};
            EXPECT_EQ(types, expected);
            for (size_t i = 0; i < frames.size(); ++i) {
                const bytes &p = frames[i].payload;
                EXPECT_EQ(bits(p, 12, 12), 77u) << "station id of " << frames[i].type;
                if (frames[i].type == 1005) continue;
                // MSM4: epoch time, the multiple message bit, masks and the length they imply.
                const uint64_t own = frames[i].type == 1124 ? t - 14000 : t;
                EXPECT_EQ(bits(p, 24, 30), own % week_ms) << frames[i].type;
                EXPECT_EQ(bits(p, 54, 1), i + 1 < frames.size() ? 1u : 0u) << frames[i].type;
                const unsigned nsat = popcount(bits(p, 73, 64));
                const unsigned nsig = popcount(bits(p, 137, 32));
                const size_t ncell = nsat * nsig;
                EXPECT_GE(nsat, 4u);
                EXPECT_EQ(popcount(bits(p, 169, static_cast<unsigned>(ncell))), ncell);
                EXPECT_EQ(p.size(), (169 + ncell + 18 * nsat + 48 * ncell + 7) / 8)
                    << frames[i].type;
                // Rough ranges of a satellite near 20 000 km: 60 to 90 ms.
                for (unsigned s = 0; s < nsat; ++s) {
                    const uint64_t ms = bits(p, 169 + ncell + 8 * s, 8);
                    EXPECT_GE(ms, 60u);
                    EXPECT_LE(ms, 90u);
                }
            }
            if (!with_station) continue;
            // 1005: the coordinates give back the station's position.
            const bytes &p = frames[0].payload;
            ASSERT_EQ(p.size(), 19u);
            const double xyz[3] = {static_cast<double>(signed_bits(p, 34, 38)) * 1e-4,
                                   static_cast<double>(signed_bits(p, 74, 38)) * 1e-4,
                                   static_cast<double>(signed_bits(p, 114, 38)) * 1e-4};
            double lat = 0, lon = 0, h = 0;
            geodetic_of(xyz, lat, lon, h);
            EXPECT_NEAR(lat, station.latitude_deg, 1e-8);
            EXPECT_NEAR(lon, station.longitude_deg, 1e-8);
            EXPECT_NEAR(h, station.height_m, 1e-3);
        }
    }
}

TEST(rtcm3_epoch_end, observation_messages_tell_their_epoch_end) {
    const bytes stream = zr_tools::generate_epoch(zr_tools::rtcm3_station{}, 1000000, true);
    std::vector<int> ends;
    rtcm3_scanner s;
    rtcm3_scanner_init(&s);
    rtcm3_scan(
        &s, stream.data(), stream.size(),
        [](const rtcm3_frame *f, void *c) {
            static_cast<std::vector<int> *>(c)->push_back(rtcm3_epoch_end(f));
        },
        &ends);
    EXPECT_EQ(ends, (std::vector<int>{-1, 0, 0, 1}));  // 1005, 1074, 1094, 1124
}

}  // namespace
