// Embedding libzrntrip from C++: the client as an object whose lifetime is the connection,
// corrections queued for the application's own thread.
//
//   ntrip_example_cpp HOST PORT MOUNT USER [SECONDS]    (password in ZRNTRIP_PASSWORD)
//   ntrip_example_cpp --version
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zr_ntrip.h"

namespace {

// Bytes from the library's worker thread, taken by the application's thread.
class correction_queue {
  public:
    void push(const char *data, uint32_t length) {
        std::lock_guard<std::mutex> g(mutex_);
        bytes_.insert(bytes_.end(), data, data + length);
    }
    std::vector<char> take() {
        std::lock_guard<std::mutex> g(mutex_);
        std::vector<char> out;
        out.swap(bytes_);
        return out;
    }

  private:
    std::mutex mutex_;
    std::vector<char> bytes_;
};

correction_queue queue;

// One started client; the library holds one per process.
class ntrip_session {
  public:
    ntrip_session(const ntrip_settings &settings) : result_(zr_ntrip_start(&settings, on_rtcm)) {}
    ~ntrip_session() {
        if (ok()) zr_ntrip_stop();  // waits for the worker
    }
    ntrip_session(const ntrip_session &) = delete;
    ntrip_session &operator=(const ntrip_session &) = delete;
    bool ok() const { return result_ == 1; }
    int32_t result() const { return result_; }
    void position(const std::string &gga) { zr_ntrip_send_nmea(gga.c_str()); }
    int32_t state() const { return zr_ntrip_get_ConnectState(); }

  private:
    static void on_rtcm(const char *data, uint32_t length) { queue.push(data, length); }
    int32_t result_;
};

std::string gga_sentence(const std::string &body) {
    unsigned sum = 0;
    for (unsigned char c : body) sum ^= c;
    char checksum[8];
    std::snprintf(checksum, sizeof checksum, "*%02X\r\n", sum);
    return "$" + body + checksum;
}

template <size_t N>
void copy(char (&field)[N], const std::string &text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

}  // namespace

int main(int argc, char **argv) {
    zr_ntrip_setUserAgreePrivacy(1);  // once the user has agreed to the privacy terms
    char version[ZR_NTRIP_VERSION_SIZE];
    zr_ntrip_get_version(version);
    std::printf("%s\n", version);
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return 0;
    const char *password = std::getenv("ZRNTRIP_PASSWORD");
    if (argc < 5 || !password) {
        std::fprintf(stderr,
                     "usage: %s HOST PORT MOUNT USER [SECONDS] (password in ZRNTRIP_PASSWORD)\n",
                     argv[0]);
        return 2;
    }
    ntrip_settings s{};
    copy(s.url, argv[1]);
    s.port = std::atoi(argv[2]);
    copy(s.mountpoint, argv[3]);
    s.broadcast_interval = 1;
    copy(s.user, argv[4]);
    copy(s.passwd, password);
    copy(s.device_id, "example-device");
    copy(s.device_type, "example");
    const int seconds = argc > 5 ? std::atoi(argv[5]) : 10;

    size_t total = 0;
    {
        ntrip_session session(s);
        std::memset(s.passwd, 0, sizeof s.passwd);
        if (!session.ok()) {
            std::fprintf(stderr, "zr_ntrip_start answered %d\n", session.result());
            return 1;
        }
        const std::string gga =
            gga_sentence("GPGGA,120000.00,4808.23200,N,01134.53600,E,1,12,1.0,520.000,M,0.000,M,,");
        for (int i = 0; i < seconds; ++i) {
            session.position(gga);
            std::this_thread::sleep_for(std::chrono::seconds(1));
            total += queue.take().size();  // feed the positioning engine here
            std::printf("state %d, %zu bytes of corrections\n", session.state(), total);
        }
    }
    return total > 0 ? 0 : 3;
}
