// What the caster serves each client: the generated RTCM 3 stream, or an RTCM 3 file at its
// own pace (one epoch a second) or at a given rate. Every client gets a source of its own,
// from the start.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/common/rtcm3_generator.h"

namespace zr_tools {

struct source_chunk {
    std::vector<uint8_t> bytes;
    std::chrono::steady_clock::time_point due;  // when it may be sent
    bool last = false;                          // the source ends with it
    // The chunk ends where a frame ends (an epoch, the generated stream's or a file's):
    // zero-filled to whole 16-byte blocks it goes out at once, none of its frames waiting
    // for the next chunk. Otherwise (a file at --rate) the bytes that do not fill a block
    // wait for the next chunk.
    bool whole = false;
};

class stream_source {
  public:
    virtual ~stream_source() = default;
    // The next chunk; false once the source has ended.
    virtual bool next(source_chunk &chunk) = 0;
};

// A file loaded once and shared by the sources made from it.
struct rtcm3_file {
    std::vector<uint8_t> bytes;
    std::vector<size_t> epoch_ends;  // offsets just past each observation epoch
    std::vector<size_t> frame_ends;  // offsets just past each CRC-valid frame
};

// False with a reason when the file cannot be read, is empty or holds no CRC-valid RTCM 3
// frame (an NMEA log given by mistake, say).
bool load_rtcm3_file(const std::string &path, rtcm3_file &file, std::string &reason);

// The generated stream: one epoch at every whole second, 1005 in the first one and every
// ten seconds. Each epoch is zero-filled to whole 16-byte blocks (RTCM 3 readers skip bytes
// between frames), so it goes out at once.
std::unique_ptr<stream_source> make_generated_source(const rtcm3_station &station);

// The file one epoch a second (epochs end where an observation message says no more
// follow), each epoch a whole chunk; or, with rate > 0 or a file without such messages,
// rate (default 2000) bytes a second in tenths, each tenth cut where a frame ends (so that
// no frame is left cut when the serving stops). loop starts it over at the end.
std::unique_ptr<stream_source> make_file_source(std::shared_ptr<const rtcm3_file> file, double rate,
                                                bool loop);

}  // namespace zr_tools
