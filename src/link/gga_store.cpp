#include "link/gga_store.h"

namespace zr {

namespace {
char sentence[gga_capacity];
std::atomic<uint32_t> report_time{0};
}  // namespace

char *gga_sentence() { return sentence; }

std::atomic<uint32_t> &gga_report_time() { return report_time; }

}  // namespace zr
