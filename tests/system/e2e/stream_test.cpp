// Real correction streams from end to end: each capture of ../shared/data/rtcm3 served by the
// caster as frames reaches the application's callback byte for byte and in order.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "e2e_fixture.h"

using namespace zr_test;

namespace {

const std::string capture_dir = std::string(ZR_SHARED_DATA_DIR) + "/rtcm3";

// Every capture file; one empty name when the data is absent, so the case can say so.
std::vector<std::string> capture_names() {
    std::vector<std::string> names;
    if (DIR *d = opendir(capture_dir.c_str())) {
        while (dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name[0] != '.' && name != "README.md") names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    if (names.empty()) names.emplace_back();
    return names;
}

std::vector<uint8_t> read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class capture : public e2e, public ::testing::WithParamInterface<std::string> {};

TEST_P(capture, arrives_at_the_callback_byte_for_byte) {
    if (GetParam().empty()) GTEST_SKIP() << capture_dir << " is absent: no capture to serve";
    const std::vector<uint8_t> bytes = read_file(capture_dir + "/" + GetParam());
    ASSERT_FALSE(bytes.empty()) << GetParam();
    constexpr size_t payload = 1024;
    loopback_caster caster(caster_with({streaming(bytes, payload)}));
    ASSERT_TRUE(caster.listening());
    start(settings_for(caster.port()));

    const size_t frames = (bytes.size() + payload - 1) / payload;
    ASSERT_TRUE(eventually([&] { return seen().delivery_count() >= frames; }, 60s))
        << seen().delivery_count() << " of " << frames << " frames delivered";
    EXPECT_EQ(caster.connections(), 1u) << "the stream needed a second login";
    // The caster records what it wrote after each write: the client may be quicker.
    ASSERT_TRUE(caster.wait_stream_written(0, 10s));

    const auto got = seen().deliveries();
    EXPECT_EQ(got, caster.expected_deliveries(0)) << "deliveries differ from the frames written";
    // Whole cipher blocks come back as they were; only a last partial block cannot.
    std::vector<uint8_t> joined;
    for (const auto &d : got) joined.insert(joined.end(), d.begin(), d.end());
    const size_t whole = bytes.size() - bytes.size() % 16;
    ASSERT_GE(joined.size(), whole);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + static_cast<long>(whole), joined.begin()))
        << "the delivered bytes are not the capture's";
}

std::string case_name(const ::testing::TestParamInfo<std::string> &info) {
    std::string n = info.param.empty() ? "no_data" : info.param;
    for (char &c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(rtcm3, capture, ::testing::ValuesIn(capture_names()), case_name);

}  // namespace
