/*
 * Finds out once which vector extensions can be used and hands out the stored answer. An extension
 * counts only if the processor reports it and the operating system has enabled the registers it
 * needs.
 */
#include "vector_extensions.h"

#include <cpuid.h>

#include <cstdint>

namespace {

// XCR0 bits: SSE and AVX state, then the AVX-512 mask and upper ZMM states.
constexpr uint32_t kAvxState = 0x2 | 0x4;
constexpr uint32_t kAvx512State = 0x20 | 0x40 | 0x80;

// May run only after cpuid has reported OSXSAVE; without it the instruction faults.
uint32_t enabled_register_states() {
    uint32_t low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return low;
}

VectorExtensions probe() {
    VectorExtensions found;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    const unsigned maxLeaf = __get_cpuid_max(0, nullptr);
    if (maxLeaf < 1) return found;
    __cpuid(1, eax, ebx, ecx, edx);
    bool avxUsable = false, avx512Usable = false;
    if ((ecx & bit_OSXSAVE) != 0) {
        const uint32_t states = enabled_register_states();
        // All bits of the mask are needed: states 0x7 gives 0x6 and passes, 0x3 gives 0x2 and
        // fails.
        avxUsable = (states & kAvxState) == kAvxState;
        avx512Usable = avxUsable && (states & kAvx512State) == kAvx512State;
    }
    found.fma = avxUsable && (ecx & bit_FMA) != 0;
    // Without leaf 7 the FMA answer stands and the other fields keep their defaults.
    if (maxLeaf < 7) return found;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    found.avx2 = avxUsable && (ebx & bit_AVX2) != 0;
    found.avx512f = avx512Usable && (ebx & bit_AVX512F) != 0;
    found.avx512bw = avx512Usable && (ebx & bit_AVX512BW) != 0;
    return found;
}

}  // namespace

const VectorExtensions& vector_extensions() {
    // Initialised on the first call, once even when several threads call together.
    static const VectorExtensions found = probe();
    return found;
}
