// The cipher's throughput beside OpenSSL's EVP interface on the same work. Rows are named
// "<implementation>/<operation>/<bytes>": "zrntrip-<path>" for each path of the library's
// cipher this processor runs (the byte-wise one everywhere, AES-NI or the ARMv8 AES
// instructions where present; each row sets its path first), "openssl" for OpenSSL's.
// scripts/bench.sh runs the OpenSSL rows once per OPENSSL_ia32cap setting, each in its own
// process, and prints the ratios.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/aes_paths.h"
#include "zr_cipher.h"

namespace {

// Sixteen bytes, as the AES-128 names passed to OpenSSL require; both implementations run with
// this key and the IV below.
const uint8_t bench_key[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                               0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
const uint8_t bench_iv[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Repeatable input, so that both implementations get the same bytes. The cast keeps the low eight
// bits: index 0 gives 7, index 1 gives 36, and index 9 gives 268 - 256 = 12.
std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 29 + 7);
    return v;
}

// Called after the timing loop, when the iteration count is final; the library turns the total
// into bytes per second. 1000 iterations of 1024 bytes count as 1024000.
void count_bytes(benchmark::State &state, size_t per_iteration) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(per_iteration));
}

void zr_ecb_encrypt(benchmark::State &state, zr::aes_path path) {
    if (!zr::aes_use_path(path)) return state.SkipWithError("path not on this processor");
    AES_cipher_ctx ctx;
    AES_init_ctx(&ctx, bench_key);
    uint8_t block[16] = {0};
    for (auto _ : state) {
        AES_ECB_encrypt(&ctx, block);
        benchmark::DoNotOptimize(block);
    }
    count_bytes(state, 16);
}

void zr_ecb_decrypt(benchmark::State &state, zr::aes_path path) {
    if (!zr::aes_use_path(path)) return state.SkipWithError("path not on this processor");
    AES_cipher_ctx ctx;
    AES_init_ctx(&ctx, bench_key);
    uint8_t block[16] = {0};
    for (auto _ : state) {
        AES_ECB_decrypt(&ctx, block);
        benchmark::DoNotOptimize(block);
    }
    count_bytes(state, 16);
}

void zr_cbc_encrypt(benchmark::State &state, zr::aes_path path) {
    if (!zr::aes_use_path(path)) return state.SkipWithError("path not on this processor");
    size_t n = static_cast<size_t>(state.range(0));
    AES_cipher_ctx ctx;
    AES_init_ctx_iv(&ctx, bench_key, bench_iv);
    std::vector<uint8_t> buf = pattern(n);
    for (auto _ : state) {
        AES_CBC_encrypt_buffer(&ctx, buf.data(), static_cast<uint32_t>(n));
        benchmark::ClobberMemory();
    }
    count_bytes(state, n);
}

void zr_cbc_decrypt(benchmark::State &state, zr::aes_path path) {
    if (!zr::aes_use_path(path)) return state.SkipWithError("path not on this processor");
    size_t n = static_cast<size_t>(state.range(0));
    AES_cipher_ctx ctx;
    AES_init_ctx_iv(&ctx, bench_key, bench_iv);
    std::vector<uint8_t> buf = pattern(n);
    for (auto _ : state) {
        AES_CBC_decrypt_buffer(&ctx, buf.data(), static_cast<uint32_t>(n));
        benchmark::ClobberMemory();
    }
    count_bytes(state, n);
}

// A correction frame as the client decrypts it: key expansion, fresh chain, copy and
// decryption into the output buffer.
void zr_cbc_decrypt_frame(benchmark::State &state, zr::aes_path path) {
    if (!zr::aes_use_path(path)) return state.SkipWithError("path not on this processor");
    size_t n = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> in = pattern(n), out(n);
    for (auto _ : state) {
        benchmark::DoNotOptimize(AES_CBC_Decrypt_NoPadding(in.data(), static_cast<uint32_t>(n),
                                                           out.data(), bench_key, bench_iv));
        benchmark::ClobberMemory();
    }
    count_bytes(state, n);
}

// Owns both OpenSSL handles for one benchmark run. Keep it a local and do not copy it, since the
// destructor frees both.
struct evp_cipher {
    EVP_CIPHER *cipher;
    EVP_CIPHER_CTX *ctx;
    // Fetching here keeps the algorithm lookup out of the timed loops. Either handle may come back
    // null, which init() reports as a failure.
    explicit evp_cipher(const char *name)
        : cipher(EVP_CIPHER_fetch(nullptr, name, nullptr)), ctx(EVP_CIPHER_CTX_new()) {}
    // Both free functions accept null, so a half-built object can be destroyed too.
    ~evp_cipher() {
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(cipher);
    }
    // Takes 1 to encrypt and 0 to decrypt. Padding goes off after the cipher is set; left on,
    // decryption would hold back the last block and the final step would check it for padding
    // bytes.
    bool init(int encrypt) {
        return cipher != nullptr && ctx != nullptr &&
               EVP_CipherInit_ex(ctx, cipher, nullptr, bench_key, bench_iv, encrypt) == 1 &&
               EVP_CIPHER_CTX_set_padding(ctx, 0) == 1;
    }
};

// The OpenSSL counterpart of the context operations: the key is set once, then only
// EVP_CipherUpdate runs, with the chain carried on as ours is.
void openssl_update(benchmark::State &state, const char *name, int encrypt, size_t n) {
    evp_cipher c(name);
    if (!c.init(encrypt)) {
        state.SkipWithError("OpenSSL cipher setup failed");
        return;
    }
    // EVP may write up to one block more than it is given, hence the 16 spare bytes.
    std::vector<uint8_t> in = pattern(n), out(n + 16);
    int len = 0;
    for (auto _ : state) {
        // The sizes registered below are multiples of 16, so no partial block is carried into the
        // next call.
        EVP_CipherUpdate(c.ctx, out.data(), &len, in.data(), static_cast<int>(n));
        benchmark::ClobberMemory();
    }
    count_bytes(state, n);
}

void openssl_ecb_encrypt(benchmark::State &state) { openssl_update(state, "AES-128-ECB", 1, 16); }
void openssl_ecb_decrypt(benchmark::State &state) { openssl_update(state, "AES-128-ECB", 0, 16); }

void openssl_cbc_encrypt(benchmark::State &state) {
    openssl_update(state, "AES-128-CBC", 1, static_cast<size_t>(state.range(0)));
}

void openssl_cbc_decrypt(benchmark::State &state) {
    openssl_update(state, "AES-128-CBC", 0, static_cast<size_t>(state.range(0)));
}

// The frame work through OpenSSL: key setting with a fresh chain, update and final.
void openssl_cbc_decrypt_frame(benchmark::State &state) {
    size_t n = static_cast<size_t>(state.range(0));
    evp_cipher c("AES-128-CBC");
    if (!c.init(0)) {
        state.SkipWithError("OpenSSL cipher setup failed");
        return;
    }
    std::vector<uint8_t> in = pattern(n), out(n + 16);
    int len = 0, tail = 0;
    for (auto _ : state) {
        // The null cipher keeps the one already fetched, and padding stays off; only key and IV
        // are set again.
        EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, bench_key, bench_iv);
        EVP_DecryptUpdate(c.ctx, out.data(), &len, in.data(), static_cast<int>(n));
        // Writes behind the update's output. With 1024 bytes in, len is 1024 and tail 0, as no
        // block was held back.
        EVP_DecryptFinal_ex(c.ctx, out.data() + len, &tail);
        benchmark::ClobberMemory();
    }
    count_bytes(state, n);
}

}  // namespace

namespace {

// The library's rows, once for each path this processor runs.
int register_paths() {
    for (zr::aes_path path : {zr::aes_path::bytewise, zr::aes_path::x86ni, zr::aes_path::armce}) {
        if (zr::aes_impl_of(path) == nullptr) continue;
        std::string impl = std::string("zrntrip-") + zr::aes_path_name(path) + "/";
        benchmark::RegisterBenchmark((impl + "ecb_encrypt_block/16").c_str(), zr_ecb_encrypt, path);
        benchmark::RegisterBenchmark((impl + "ecb_decrypt_block/16").c_str(), zr_ecb_decrypt, path);
        benchmark::RegisterBenchmark((impl + "cbc_encrypt").c_str(), zr_cbc_encrypt, path)
            ->Arg(1024)
            ->Arg(16384);
        benchmark::RegisterBenchmark((impl + "cbc_decrypt").c_str(), zr_cbc_decrypt, path)
            ->Arg(1024)
            ->Arg(16384);
        benchmark::RegisterBenchmark((impl + "cbc_decrypt_frame_with_key").c_str(),
                                     zr_cbc_decrypt_frame, path)
            ->Arg(256)
            ->Arg(1024);
    }
    return 0;
}

const int registered = register_paths();

}  // namespace

BENCHMARK(openssl_ecb_encrypt)->Name("openssl/ecb_encrypt_block/16");
BENCHMARK(openssl_ecb_decrypt)->Name("openssl/ecb_decrypt_block/16");
BENCHMARK(openssl_cbc_encrypt)->Name("openssl/cbc_encrypt")->Arg(1024)->Arg(16384);
BENCHMARK(openssl_cbc_decrypt)->Name("openssl/cbc_decrypt")->Arg(1024)->Arg(16384);
BENCHMARK(openssl_cbc_decrypt_frame)
    ->Name("openssl/cbc_decrypt_frame_with_key")
    ->Arg(256)
    ->Arg(1024);
