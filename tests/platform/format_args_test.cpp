// What a format takes: the check that keeps every log site and reason record's format in
// step with the arguments its callers pass.
#include <gtest/gtest.h>

#include "platform/format_args.h"

namespace {

using zr::format_takes;
using zr::format_detail::conversions_match;

// The argument types map to their kinds; a record is checked as the compiler reads it.
static_assert(format_takes<>("zr_ntrip_log_stop"));
static_assert(format_takes<int>("zr_ntrip_log_start, level:%d"));
static_assert(format_takes<const char *, int>("ERROR: %s, errno: %d"));
static_assert(format_takes<int, const char *>("recv %.*s"));
static_assert(format_takes<unsigned>("%02X "));
static_assert(!format_takes<const char *>("gga is too long, size:%d"));
static_assert(!format_takes<int>("zr_ntrip_stop"));
static_assert(!format_takes<>("socket is disconnected, %s"));

TEST(format_args, conversions_are_matched_in_order_and_number) {
    struct row {
        const char *format;
        const char *kinds;  // 'd' int, 'u' unsigned, 's' text
        bool matches;
    };
    const row rows[] = {
        {"", "", true},
        {"no conversion", "", true},
        {"no conversion", "d", false},  // an argument the format never reads
        {"%d", "d", true},
        {"%d", "", false},  // a conversion without its argument
        {"%d", "s", false},
        {"%i and %c", "dd", true},
        {"%u %x %X", "uuu", true},
        {"%s, %d", "sd", true},
        {"%s, %d", "ds", false},
        {"100%% done", "", true},  // "%%" takes nothing
        {"%%d", "d", false},
        {"%-5s", "s", true},
        {"%02X ", "u", true},
        {"%.*s", "ds", true},  // the precision's '*' takes an int first
        {"%.*s", "s", false},
        {"%*d", "dd", true},
        {"%.3s", "s", true},
        {"%ld", "d", false},  // length modifiers are not used, so refused
        {"%zu", "u", false},
        {"%f", "d", false},
        {"%p", "s", false},
        {"ends in %", "", false},
        {"ends in %.*", "d", false},
    };
    for (const row &r : rows) {
        EXPECT_EQ(conversions_match(r.format, r.kinds), r.matches)
            << "format \"" << r.format << "\" with kinds \"" << r.kinds << "\"";
    }
}

}  // namespace
