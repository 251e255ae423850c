// What the processor offers the vector kernels, asked of the processor (x86)
// or of the kernel (32-bit ARM) each time a kernel is chosen; nothing is cached, so
// the library keeps no state of its own.
#ifndef VELMODSP_CPU_FEATURES_H
#define VELMODSP_CPU_FEATURES_H

#if defined(__x86_64__)
#include <cpuid.h>
#elif defined(__arm__)
#include <sys/auxv.h>
#endif

namespace velmo {

#if defined(__x86_64__)

// AVX2 needs the instructions (CPUID leaf 7) and an operating system that
// saves the 256-bit registers (OSXSAVE, and XCR0 with the SSE and AVX
// states).  CPUID and XGETBV are asked directly: the compiler's own helper
// reads a global of its runtime library.
inline bool cpu_has_avx2() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid(1, eax, ebx, ecx, edx);
    const unsigned kOsxsave = 1u << 27, kAvx = 1u << 28;
    if ((ecx & (kOsxsave | kAvx)) != (kOsxsave | kAvx)) return false;
    unsigned xcr0_lo = 0, xcr0_hi = 0;
    __asm__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
    if ((xcr0_lo & 6u) != 6u) return false;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    return (ebx & (1u << 5)) != 0;
}

#elif defined(__arm__)

// The armhf baseline has no NEON; the kernel says whether this core has it.
// One getauxval per filter update is far cheaper than the update itself.
inline bool cpu_has_neon() {
    const unsigned long kHwcapNeon = 1ul << 12; // HWCAP_NEON of the ARM kernel ABI
    return (getauxval(AT_HWCAP) & kHwcapNeon) != 0;
}

#elif defined(__aarch64__)

// Advanced SIMD (NEON) is part of the AArch64 baseline that Linux requires.
constexpr bool cpu_has_neon() {
    return true;
}

#endif

} // namespace velmo

#endif // VELMODSP_CPU_FEATURES_H
