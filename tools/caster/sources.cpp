#include "tools/caster/sources.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "crypto/rtcm3.h"

namespace zr_tools {

namespace {

using steady = std::chrono::steady_clock;

class generated_source : public stream_source {
  public:
    explicit generated_source(const rtcm3_station &station) : station_(station) {}
    bool next(source_chunk &chunk) override {
        // The epoch of the next whole second of GPS time, sent when that second begins.
        const uint64_t now_ms = gps_ms_now();
        const uint64_t epoch_ms =
            first_ ? now_ms / 1000 * 1000 : std::max(last_ms_ + 1000, (now_ms + 999) / 1000 * 1000);
        const bool with_station = first_ || epoch_ms / 1000 % 10 == 0;
        first_ = false;
        last_ms_ = epoch_ms;
        chunk.bytes = generate_epoch(station_, epoch_ms, with_station);
        chunk.whole = true;
        const int64_t wait = static_cast<int64_t>(epoch_ms) - static_cast<int64_t>(now_ms);
        chunk.due = steady::now() + std::chrono::milliseconds(std::max<int64_t>(wait, 0));
        chunk.last = false;
        return true;
    }

  private:
    rtcm3_station station_;
    bool first_ = true;
    uint64_t last_ms_ = 0;
};

class file_source : public stream_source {
  public:
    file_source(std::shared_ptr<const rtcm3_file> file, double rate, bool loop)
        : file_(std::move(file)), loop_(loop) {
        paced_by_epochs_ = rate <= 0 && !file_->epoch_ends.empty();
        rate_ = rate > 0 ? rate : 2000.0;
        due_ = steady::now();
    }
    bool next(source_chunk &chunk) override {
        const std::vector<uint8_t> &bytes = file_->bytes;
        if (at_ >= bytes.size()) {
            if (!loop_) return false;
            at_ = 0;
            epoch_ = 0;
            allowed_ = 0;
        }
        size_t end = 0;
        std::chrono::milliseconds step{0};
        if (paced_by_epochs_) {
            // Epochs a second apart; what follows the last epoch goes with it.
            end = epoch_ < file_->epoch_ends.size() ? file_->epoch_ends[epoch_++] : bytes.size();
            if (epoch_ == file_->epoch_ends.size()) end = bytes.size();
            step = std::chrono::milliseconds(1000);
            chunk.whole = true;
        } else {
            // The rate's allowance runs on; a chunk takes the frames that end within it.
            const size_t tenth = std::max<size_t>(1, static_cast<size_t>(std::llround(rate_ / 10)));
            allowed_ = std::min(bytes.size(), allowed_ + tenth);
            if (allowed_ >= bytes.size()) {
                end = bytes.size();  // the rest, with whatever follows the last frame
            } else {
                const std::vector<size_t> &ends = file_->frame_ends;
                const auto after = std::upper_bound(ends.begin(), ends.end(), allowed_);
                end = after != ends.begin() && *(after - 1) > at_ ? *(after - 1) : at_;
            }
            step = std::chrono::milliseconds(100);
            chunk.whole = false;
        }
        chunk.bytes.assign(bytes.begin() + static_cast<long>(at_),
                           bytes.begin() + static_cast<long>(end));
        at_ = end;
        chunk.due = due_;
        chunk.last = !loop_ && at_ >= bytes.size();
        due_ += step;
        return true;
    }

  private:
    std::shared_ptr<const rtcm3_file> file_;
    bool loop_;
    bool paced_by_epochs_ = false;
    double rate_ = 0;
    size_t at_ = 0;
    size_t epoch_ = 0;
    size_t allowed_ = 0;  // --rate: the offset the rate has allowed so far
    steady::time_point due_;
};

}  // namespace

bool load_rtcm3_file(const std::string &path, rtcm3_file &file, std::string &reason) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        reason = "cannot read " + path;
        return false;
    }
    file.bytes.clear();
    uint8_t chunk[65536];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        file.bytes.insert(file.bytes.end(), chunk, chunk + n);
    std::fclose(f);
    if (file.bytes.empty()) {
        reason = path + " is empty";
        return false;
    }
    // Feeding byte by byte tells where each frame ends: at the byte that completed it.
    struct finder {
        rtcm3_file *file;
        size_t offset;
    } find{&file, 0};
    rtcm3_scanner scanner;
    rtcm3_scanner_init(&scanner);
    auto report = [](const rtcm3_frame *frame, void *context) {
        auto *fd = static_cast<finder *>(context);
        if (!frame->crc_ok) return;
        fd->file->frame_ends.push_back(fd->offset + 1);
        if (rtcm3_epoch_end(frame) == 1) fd->file->epoch_ends.push_back(fd->offset + 1);
    };
    for (; find.offset < file.bytes.size(); ++find.offset)
        rtcm3_scan(&scanner, &file.bytes[find.offset], 1, report, &find);
    if (file.frame_ends.empty()) {
        reason =
            path + " holds no RTCM 3 frame (not one with a right CRC-24Q): give an RTCM 3 file";
        return false;
    }
    return true;
}

std::unique_ptr<stream_source> make_generated_source(const rtcm3_station &station) {
    return std::make_unique<generated_source>(station);
}

std::unique_ptr<stream_source> make_file_source(std::shared_ptr<const rtcm3_file> file, double rate,
                                                bool loop) {
    return std::make_unique<file_source>(std::move(file), rate, loop);
}

}  // namespace zr_tools
