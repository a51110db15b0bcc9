// Which implementation of the block cipher runs: chosen at the first use from what the
// processor offers (AES-NI by cpuid leaf 1; the ARMv8 AES instructions by the kernel's
// hardware capabilities), the byte-wise cipher where it offers neither. Every operation of
// aes_core.h goes through the chosen one.
#include "crypto/aes_paths.h"

#include <atomic>
#include <cstddef>

#include "crypto/aes_core.h"
#include "zr_cipher.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#elif defined(__aarch64__) || defined(__arm__)
#include <sys/auxv.h>
#endif

static_assert(sizeof(AES_cipher_ctx) == 192, "AES_cipher_ctx is 192 bytes");
static_assert(offsetof(AES_cipher_ctx, round_keys) == 0, "round keys at offset 0");
static_assert(offsetof(AES_cipher_ctx, iv) == 176, "iv at offset 176");
static_assert(alignof(AES_cipher_ctx) == 1, "the caller may place a context anywhere");

namespace zr {

namespace {

// What the processor offers, asked without any library call on x86 (cpuid) and with the C
// library's getauxval on ARM (Android's libc has it from API level 18).
aes_path probe_processor() {
#if defined(__x86_64__) || defined(__i386__)
    // Leaf 1: ECX bit 25 AES-NI, EDX bit 26 SSE2 (the AES-NI code moves its blocks with
    // SSE2). __get_cpuid answers 0 where the processor has no such leaf, or no cpuid at all.
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & (1u << 25)) != 0 &&
        (edx & (1u << 26)) != 0) {
        return aes_path::x86ni;
    }
#elif defined(__aarch64__)
    // AT_HWCAP bit 3, HWCAP_AES of the arm64 kernel.
    if ((getauxval(AT_HWCAP) & (1ul << 3)) != 0) return aes_path::armce;
#elif defined(__arm__)
    // AT_HWCAP2 bit 0, HWCAP2_AES of the 32-bit ARM kernel: AArch32 AESE and AESD, with
    // the NEON registers they work in.
    if ((getauxval(AT_HWCAP2) & (1ul << 0)) != 0) return aes_path::armce;
#endif
    return aes_path::bytewise;
}

const aes_impl *compiled_impl(aes_path path) {
    switch (path) {
    case aes_path::bytewise: return &aes_bytewise_impl;
#if defined(__x86_64__) || defined(__i386__)
    case aes_path::x86ni: return &aes_x86ni_impl;
#endif
#if defined(__aarch64__) || defined(__arm__)
    case aes_path::armce: return &aes_armce_impl;
#endif
    default: return nullptr;
    }
}

// Written once by the first operation (or by aes_use_path), read by every operation. The
// implementations are constants, so a relaxed load sees a complete one; two threads that
// race on the first use probe alike and store the same value.
std::atomic<const aes_impl *> active_impl{nullptr};

// 0xff until the first probe, then the detected path.
std::atomic<uint8_t> detected{0xff};

const aes_impl &impl() {
    const aes_impl *chosen = active_impl.load(std::memory_order_relaxed);
    if (chosen != nullptr) [[likely]]
        return *chosen;
    const aes_impl *found = compiled_impl(aes_detected_path());
    const aes_impl *expected = nullptr;
    // A path set by aes_use_path meanwhile stays.
    if (!active_impl.compare_exchange_strong(expected, found, std::memory_order_relaxed)) {
        return *expected;
    }
    return *found;
}

}  // namespace

aes_path aes_detected_path() {
    uint8_t known = detected.load(std::memory_order_relaxed);
    if (known == 0xff) {
        known = static_cast<uint8_t>(probe_processor());
        detected.store(known, std::memory_order_relaxed);
    }
    return static_cast<aes_path>(known);
}

const aes_impl *aes_impl_of(aes_path path) {
    if (path == aes_path::bytewise) return &aes_bytewise_impl;
    return path == aes_detected_path() ? compiled_impl(path) : nullptr;
}

aes_path aes_active_path() { return impl().path; }

bool aes_use_path(aes_path path) {
    const aes_impl *wanted = aes_impl_of(path);
    if (wanted == nullptr) return false;
    active_impl.store(wanted, std::memory_order_relaxed);
    return true;
}

const char *aes_path_name(aes_path path) {
    switch (path) {
    case aes_path::bytewise: return "bytewise";
    case aes_path::x86ni: return "x86ni";
    case aes_path::armce: return "armce";
    }
    return "unknown";
}

void aes_key_expand(uint8_t round_keys[aes_round_keys_size], const uint8_t key[16]) {
    impl().key_expand(round_keys, key);
}

void aes_block_encrypt(const uint8_t *round_keys, const uint8_t *in, uint8_t *out) {
    impl().block_encrypt(round_keys, in, out);
}

void aes_block_decrypt(const uint8_t *round_keys, const uint8_t *in, uint8_t *out) {
    impl().block_decrypt(round_keys, in, out);
}

void aes_cbc_encrypt_blocks(const uint8_t *round_keys, uint8_t chain[16], const uint8_t *in,
                            uint8_t *out, size_t blocks) {
    if (blocks != 0) impl().cbc_encrypt_blocks(round_keys, chain, in, out, blocks);
}

void aes_cbc_decrypt_blocks(const uint8_t *round_keys, uint8_t chain[16], const uint8_t *in,
                            uint8_t *out, size_t blocks) {
    if (blocks != 0) impl().cbc_decrypt_blocks(round_keys, chain, in, out, blocks);
}

}  // namespace zr
