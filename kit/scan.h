// scan.h: scanning 32 bytes at once, with the processor's vector
// instructions where the host has them, for the line reader and the
// annotation pass: most lines are shorter than that, and are then done in
// one step, without a loop whose end depends on where a byte lies. Both
// read and write all 32 bytes, so the caller makes sure that they are
// there.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>

// A mask of the 32 bytes at p that equal c: bit i stands for p[i].
inline uint32_t bytemask(const char *p, char c) {
    __m128i v = _mm_set1_epi8(c);
    __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(lo, v))) |
           static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(hi, v))) << 16;
}

// Copies the first n (at most 32) of the 32 bytes at src to dst and makes
// the other bytes of those 32 zero. The 32 bytes go in two whole stores,
// so that a later read of them need not wait for the stores to reach the
// cache, as it must when they came in pieces.
inline void bytecut(char *dst, const char *src, size_t n) {
    const __m128i at = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m128i lim = _mm_set1_epi8(static_cast<char>(n));
    __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
    __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 16));
    lo = _mm_and_si128(lo, _mm_cmplt_epi8(at, lim));
    hi = _mm_and_si128(hi, _mm_cmplt_epi8(_mm_add_epi8(at, _mm_set1_epi8(16)), lim));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 16), hi);
}
#else
inline uint32_t bytemask(const char *p, char c) {
    uint32_t m = 0;
    for (int i = 0; i < 32; i++)
        m |= static_cast<uint32_t>(p[i] == c) << i;
    return m;
}

inline void bytecut(char *dst, const char *src, size_t n) {
    for (size_t i = 0; i < 32; i++)
        dst[i] = i < n ? src[i] : '\0';
}
#endif
