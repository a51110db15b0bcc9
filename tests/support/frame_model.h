// A plain byte-by-byte model of the frame decoder's rules, written apart from the library's
// code so that the tests and the fuzz target can run it next to zr::process_enc_rtcm and
// compare every delivery, log line and the state left between calls. It keeps the
// ciphertext of each completed frame; the caller decrypts it with OpenSSL (sealed_frame.h).
//
// The model and the decoder stay two pieces of code on purpose, even where they look alike:
// the decoder copies payload bytes in bulk and keeps the byte rules for the header, while
// the model applies the rules below to one byte at a time, exactly as they are written. A
// fault in the decoder's fast path (an end of payload or buffer missed by one, a 0x4E taken
// for a marker inside a length) then shows as a difference. Sharing code or constants with
// the decoder would let such a fault pass in both; so the buffer size is written here too.
//
// The rules, for each byte b:
//   1. no length pending and b is "N" -> start over at 0, except at the two length
//      positions (fill 2 and 3), which take any value; else a full buffer starts over at 0
//      with the length still pending;
//   2. store b;
//   3. fill 2 with a second byte other than "K" -> drop the pair; fill 4 -> read the length
//      (log 750), and a length of 0 is dropped (log 752);
//   4. a length pending and fill == length + 4 -> the frame is complete (log 761).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zr_test {

struct frame_model {
    static constexpr uint32_t buf_size = 20480;

    std::array<uint8_t, buf_size> buf{};
    uint32_t fill = 0;
    uint32_t len = 0;
    bool keep_log = true;
    std::vector<std::vector<uint8_t>> completed;
    std::vector<std::string> log;

    void feed(const uint8_t *data, int32_t count) {
        note("733 [NTRIP] process_enc_rtcm, inputLen:" + std::to_string(count));
        for (int32_t i = 0; i < count; ++i) byte(data[i]);
    }

    void byte(uint8_t b) {
        if (len == 0 && b == 0x4E && fill != 2 && fill != 3) {
            fill = 0;
        } else if (fill == buf_size) {
            fill = 0;
        }
        buf[fill++] = b;
        if (fill == 2 && buf[1] != 0x4B) {
            fill = 0;
            return;
        }
        if (fill == 4) {
            len = static_cast<uint32_t>(buf[2]) * 256 + buf[3];
            note("750 [NTRIP] process_enc_rtcm, rtcm_len:" + std::to_string(len));
            if (len == 0) {
                note("752 [NTRIP] process_enc_rtcm fail, rtcm_len not valid");
                fill = 0;
                return;
            }
        }
        if (len != 0 && fill == len + 4) {
            completed.emplace_back(buf.begin() + 4, buf.begin() + fill);
            note("761 [NTRIP] process_enc_rtcm succ, len:" + std::to_string(len));
            fill = 0;
            len = 0;
        }
    }

    void reset() {
        fill = 0;
        len = 0;
    }

  private:
    void note(std::string line) {
        if (keep_log) log.push_back(std::move(line));
    }
};

}  // namespace zr_test
