// Runs a crypto test program on one path of the cipher. CTest starts the program's cases
// once more per path a leg can run (tests/crypto/CMakeLists.txt), and this environment sets
// that path up before any case:
//   ZR_TEST_AES_PATH=<bytewise|x86ni|armce>  every cipher operation takes that path; where the
//                                            processor lacks it, every case is skipped
//   ZR_TEST_AES_EXPECT=<path>                the path the library chose by itself must be this
//                                            one (an emulated processor without AES must
//                                            leave the byte-wise cipher in charge)
// Without either, the library's own choice runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "crypto/aes_paths.h"

namespace {

bool path_named(const std::string &name, zr::aes_path &path) {
    for (zr::aes_path p : {zr::aes_path::bytewise, zr::aes_path::x86ni, zr::aes_path::armce}) {
        if (name == zr::aes_path_name(p)) {
            path = p;
            return true;
        }
    }
    return false;
}

class aes_path_environment : public testing::Environment {
  public:
    void SetUp() override {
        if (const char *expect = std::getenv("ZR_TEST_AES_EXPECT")) {
            ASSERT_STREQ(zr::aes_path_name(zr::aes_active_path()), expect)
                << "the path the library chose on this processor";
        }
        if (const char *wanted = std::getenv("ZR_TEST_AES_PATH")) {
            zr::aes_path path;
            ASSERT_TRUE(path_named(wanted, path)) << "ZR_TEST_AES_PATH=" << wanted;
            if (!zr::aes_use_path(path)) {
                GTEST_SKIP() << "this processor has no " << wanted << " path";
            }
        }
    }
};

const testing::Environment *const registered =
    testing::AddGlobalTestEnvironment(new aes_path_environment);

}  // namespace
