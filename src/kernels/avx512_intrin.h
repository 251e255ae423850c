// The intrinsics header for code built with AVX-512.  GCC 12's AVX-512
// intrinsics start many results from a self-initialised "undefined" vector,
// which its own uninitialised-use warnings then flag wherever they are
// inlined; the warnings are turned off for the header's lines only.
#ifndef VELMODSP_KERNEL_AVX512_INTRIN_H
#define VELMODSP_KERNEL_AVX512_INTRIN_H

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif // VELMODSP_KERNEL_AVX512_INTRIN_H
