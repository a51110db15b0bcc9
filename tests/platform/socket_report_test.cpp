// zr_sk_perror's log line and standard-error lines, and the four exported error tables.
#include <gtest/gtest.h>

#include <errno.h>
#include <netdb.h>

#include <set>
#include <string>
#include <vector>

#include "log_capture.h"
#include "zr_socket.h"

using zr_test::log_capture;

namespace {

// Returns what zr_sk_perror wrote to standard error in this one call. Google Test permits a single
// standard-error capture at a time, so a start must be paired with its fetch before the next one.
std::string perror_output(const char *prefix, int32_t code) {
    testing::internal::CaptureStderr();
    zr_sk_perror(prefix, code);
    return testing::internal::GetCapturedStderr();
}

// Builds the three expected lines for a code reported as a platform error. With p "q", code 35 and
// shown 11 it gives "q: vkt error num 35", "q, os specific error value 11" and "q: ", the last
// with nothing after the blank. The first line carries the code as passed, the second the
// platform's number.
std::string os_value(const std::string &p, int32_t code, int32_t shown) {
    return p + ": vkt error num " + std::to_string(code) + "\n" + p + ", os specific error value " +
           std::to_string(shown) + "\n" + p + ": \n";
}

}  // namespace

TEST(sk_perror, standard_error_lines_by_code) {
    const std::string p = "zr_sk_recv_nb: zr_sk_recv:";
    struct row {
        const char *what;
        int32_t code;
        std::string text;
    };
    // Codes 1 and -1 have words of their own, while 0, 3 and -9 get the range message. On Linux
    // EINTR is 4, so the row for 3 sits directly below a number that is accepted.
    const std::vector<row> rows = {
        {"zero", 0, p + ": vkt error num 0\n" + p + ", vkt error code out of valid ranges. \n"},
        {"success", 1, p + ": vkt error num 1\n" + p + ": success\n"},
        {"unknown", -1, p + ": vkt error num -1\n" + p + ": unknown error\n"},
        {"three", 3, p + ": vkt error num 3\n" + p + ", vkt error code out of valid ranges. \n"},
        {"negative", -9,
         p + ": vkt error num -9\n" + p + ", vkt error code out of valid ranges. \n"},
        // Translated codes show the platform number they stand for.
        {"would block", ZR_SK_BSD_EAGAIN, os_value(p, ZR_SK_BSD_EAGAIN, EAGAIN)},
        {"deadlock", ZR_SK_BSD_EDEADLK, os_value(p, ZR_SK_BSD_EDEADLK, EDEADLK)},
        {"not a socket", ZR_SK_BSD_ENOTSOCK, os_value(p, ZR_SK_BSD_ENOTSOCK, ENOTSOCK)},
        {"refused", ZR_SK_BSD_ECONNREFUSED, os_value(p, ZR_SK_BSD_ECONNREFUSED, ECONNREFUSED)},
        {"no lock", ZR_SK_BSD_ENOLCK, os_value(p, ZR_SK_BSD_ENOLCK, ENOLCK)},
        // Untranslated platform numbers and the layer's own codes show themselves.
        {"interrupted", EINTR, os_value(p, EINTR, EINTR)},
        {"bad descriptor", EBADF, os_value(p, EBADF, EBADF)},
        {"reset", ECONNRESET, os_value(p, ECONNRESET, ECONNRESET)},
        {"same mode", ZR_SK_ERR_SAME_MODE, os_value(p, 1011, 1011)},
        {"eperm", ZR_SK_ERR_EPERM, os_value(p, 1012, 1012)},
        {"far out", 70000, os_value(p, 70000, 70000)},
    };
    for (const auto &r : rows) EXPECT_EQ(perror_output(p.c_str(), r.code), r.text) << r.what;
}

TEST(sk_perror, every_call_writes_one_error_line_to_the_log) {
    log_capture cap(3);
    cap.clear();
    // The standard-error text is caught and dropped here; this test compares the log alone.
    testing::internal::CaptureStderr();
    zr_sk_perror("zr_sk_recv_nb: zr_sk_recv:", ZR_SK_BSD_EAGAIN);
    zr_sk_perror("p", 1);
    zr_sk_perror("q", -1);
    testing::internal::GetCapturedStderr();
    // The log keeps the code exactly as passed: 35 stays 35, although standard error would show
    // the platform's EAGAIN for it. The lines are compared whole and in call order.
    const std::vector<std::string> want = {
        "1147 [ZR_SOCKET] ERROR: zr_sk_recv_nb: zr_sk_recv:, errno: 35",
        "1147 [ZR_SOCKET] ERROR: p, errno: 1",
        "1147 [ZR_SOCKET] ERROR: q, errno: -1",
    };
    EXPECT_EQ(cap.lines(), want);
}

TEST(sk_errmaps, tables_hold_their_groups_and_zeros_behind) {
    struct row {
        const char *name;
        const int32_t *table;
        // Number of filled entries at the front. With 38, the last one is at index 37 and indexes
        // 38 to 99 must be zero.
        size_t listed;
        int32_t first, last;
    };
    const std::vector<row> rows = {
        {"unixboth", zr_sk_unixboth_errmap, 38, EINTR, EREMOTE},
        {"unix", zr_sk_unix_errmap, 42, ECHRNG, EKEYREJECTED},
        {"unix_herr", zr_sk_unix_herrmap, 6, NETDB_INTERNAL, NO_DATA},
        {"unixmac", zr_sk_unixmac_errmap, 43, EPERM, ECANCELED},
    };
    // The loop below reads up to index 99, so a shorter array would be read past its end.
    static_assert(sizeof zr_sk_unixboth_errmap == 100 * sizeof(int32_t));
    static_assert(sizeof zr_sk_unix_herrmap == 100 * sizeof(int32_t));
    for (const auto &r : rows) {
        EXPECT_EQ(r.table[0], r.first) << r.name;
        EXPECT_EQ(r.table[r.listed - 1], r.last) << r.name;
        for (size_t i = r.listed; i < 100; ++i)
            EXPECT_EQ(r.table[i], 0) << r.name << " entry " << i << " behind the listed ones";
    }
    // This table has a genuine 0 as its second entry, so its content is compared in full; a scan
    // for the first zero would stop after -1.
    const std::vector<int32_t> herr(zr_sk_unix_herrmap, zr_sk_unix_herrmap + 6);
    EXPECT_EQ(herr, (std::vector<int32_t>{-1, 0, 1, 2, 3, 4}));
}

TEST(sk_errmaps, the_error_groups_are_disjoint_and_complete) {
    // Each platform error belongs to one group only: an entry typed into the wrong table, or
    // twice, shows up here.
    std::set<int32_t> seen;
    size_t entries = 0;
    // The herr table stays out: its small values would collide with errno numbers, and its inner
    // zero would end the scan.
    for (const int32_t *table : {zr_sk_unixboth_errmap, zr_sk_unix_errmap, zr_sk_unixmac_errmap}) {
        for (size_t i = 0; i < 100 && table[i] != 0; ++i) {
            EXPECT_TRUE(seen.insert(table[i]).second) << "error " << table[i] << " listed twice";
            // Counted even when the insert failed, so a duplicate is reported by the set and a
            // shortened table by the total, 123.
            ++entries;
        }
    }
    EXPECT_EQ(entries, 38u + 42u + 43u) << "a group is cut short by a zero";
    for (int32_t e : {EAGAIN, ENOTSOCK, ECONNRESET, ECONNREFUSED, EBADF, EPIPE, EDEADLK})
        EXPECT_EQ(seen.count(e), 1u) << "error " << e << " is in no group";
}
