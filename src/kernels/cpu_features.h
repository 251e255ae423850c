// What the processor offers the vector kernels, asked of the processor (x86)
// or of the kernel (32-bit ARM) once per object, when it is created: the
// object keeps the answer (kernels/select.cpp), so the library keeps no
// global state and no filter update asks again.
#ifndef VELMODSP_CPU_FEATURES_H
#define VELMODSP_CPU_FEATURES_H

#if defined(__x86_64__)
#include <cpuid.h>
#elif defined(__arm__)
#include <sys/auxv.h>
#endif

namespace velmo {

#if defined(__x86_64__)

// Whether the operating system saves every register state of `mask` (XCR0
// bits): it must have enabled XSAVE (OSXSAVE) for XGETBV to be asked, and
// the processor must have AVX.  CPUID and XGETBV are asked directly: the
// compiler's own helper reads a global of its runtime library.
inline bool os_saves_states(unsigned mask) {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid(1, eax, ebx, ecx, edx);
    const unsigned kOsxsave = 1u << 27, kAvx = 1u << 28;
    if ((ecx & (kOsxsave | kAvx)) != (kOsxsave | kAvx)) return false;
    unsigned xcr0_lo = 0, xcr0_hi = 0;
    __asm__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
    return (xcr0_lo & mask) == mask;
}

// AVX2 needs the instructions (CPUID leaf 7) and an operating system that
// saves the 256-bit registers (XCR0 with the SSE and AVX states).
inline bool cpu_has_avx2() {
    if (!os_saves_states(0x6u)) return false;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    return (ebx & (1u << 5)) != 0;
}

// The AVX-512 kernels need AVX2, AVX512F, AVX512BW, AVX512VL and
// AVX512_VNNI, and an operating system that saves the opmask registers and
// all 32 vector registers at full width as well (XCR0 bits 5, 6 and 7).
inline bool cpu_has_avx512() {
    if (!os_saves_states(0xE6u)) return false;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    const unsigned kAvx2 = 1u << 5, kAvx512f = 1u << 16, kAvx512bw = 1u << 30, kAvx512vl = 1u << 31,
                   kAvx512vnni = 1u << 11;
    const unsigned need_ebx = kAvx2 | kAvx512f | kAvx512bw | kAvx512vl;
    return (ebx & need_ebx) == need_ebx && (ecx & kAvx512vnni) != 0;
}

#elif defined(__arm__)

// The armhf baseline has no NEON; the kernel says whether this core has it.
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
