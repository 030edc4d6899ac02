// scan.h: scanning 32 bytes at once, for the line reader and the
// annotation pass: most lines are shorter than that, and are then done in
// one step, without a loop whose end depends on where a byte lies. A
// window is 32 bytes loaded at once; its masks have bit i for byte i.
// Everything reads or writes all 32 bytes, so the caller makes sure that
// they are there.
//
// The portable versions are always there (the tests hold the others
// against them); where the processor has SSE2, which every x86-64 has,
// the program uses the vector versions, unless KELMO_PORTABLE is defined.
// In memory (kelmo_bench), the annotation pass takes three times as long
// a line on the corpus with the portable versions as with the vector
// ones.
//
// The AVX2 versions (KELMO_WIDE) take a window in one register. The build
// stays one for every x86-64: they are compiled for AVX2 function by
// function (avx2), and a caller uses them only in a function of its own
// compiled so too, chosen at run time where avx2::usable() says that the
// processor has AVX2. Not on Windows, whose compilers here do not align
// the stack for the registers that such a function spills.

#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(KELMO_PORTABLE)
#include <emmintrin.h>
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define KELMO_WIDE 1
#include <immintrin.h>
#endif
#endif

namespace tlk {

namespace portable {

// Without vector instructions the window is four words of eight bytes,
// byte i of each in its bits 8i to 8i + 7, and a mask is first one bit 7
// a byte: the portable pass takes a quarter of the time a line in memory
// so that it takes with a loop over the bytes (kelmo_bench).
struct bytes32 {
    uint64_t q[4];
};

constexpr uint64_t ones = 0x0101010101010101;
constexpr uint64_t highs = 0x8080808080808080;

inline bytes32 load32(const char *p) {
    bytes32 w;
    for (int k = 0; k < 4; k++) {
        uint64_t x = 0;
        for (int i = 0; i < 8; i++)
            x |= uint64_t{static_cast<unsigned char>(p[8 * k + i])} << (8 * i);
        w.q[k] = x;
    }
    return w;
}

// Bit 7 of each zero byte of x.
inline uint64_t zeros(uint64_t x) {
    return ~(((x & ~highs) + ~highs) | x) & highs;
}

// Bit 7 of each byte of x above k, as unsigned values.
inline uint64_t above(uint64_t x, unsigned char k) {
    // The low seven bits of a byte are above those of k when adding
    // 0x7F minus them carries into bit 7; the high bit decides first.
    uint64_t low = ((x & ~highs) + (0x7F - (k & 0x7F)) * ones) & highs;
    return k & 0x80 ? x & low : (x | low) & highs;
}

// One bit a byte, from the bits 7 of the four words.
inline uint32_t gather(const uint64_t (&h)[4]) {
    uint32_t m = 0;
    for (int k = 0; k < 4; k++)
        m |= static_cast<uint32_t>(((h[k] >> 7) * 0x0102040810204080) >> 56) << (8 * k);
    return m;
}

// The bytes that equal c.
inline uint32_t mask32(const bytes32 &w, char c) {
    uint64_t h[4];
    for (int k = 0; k < 4; k++)
        h[k] = zeros(w.q[k] ^ (static_cast<unsigned char>(c) * ones));
    return gather(h);
}

// The bytes outside lo to hi, all taken as unsigned.
inline uint32_t maskout32(const bytes32 &w, unsigned char lo, unsigned char hi) {
    uint64_t h[4];
    for (int k = 0; k < 4; k++) {
        uint64_t below = lo == 0 ? 0 : ~above(w.q[k], static_cast<unsigned char>(lo - 1)) & highs;
        h[k] = below | above(w.q[k], hi);
    }
    return gather(h);
}

inline uint32_t bytemask(const char *p, char c) {
    return mask32(load32(p), c);
}

// Copies the first n (at most 32) of the 32 bytes at src to dst and makes
// the other bytes of those 32 zero, a word of eight bytes at a time: a
// loop over the bytes, which the compiler turns into more or fewer
// instructions as the code around it goes, took the portable pass 520
// instructions a line (callgrind) where this takes 341.
inline void bytecut(char *dst, const char *src, size_t n) {
    for (size_t k = 0; k < 4; k++) {
        uint64_t x;
        memcpy(&x, src + 8 * k, 8);
        size_t keep = n > 8 * k ? n - 8 * k : 0;  // of the word's bytes
        uint64_t all = ~uint64_t{0};
        if (keep < 8) {
            // The first bytes in memory are the low ones, or the high ones.
            uint64_t low = (uint64_t{1} << (8 * keep)) - 1;
            x &= std::endian::native == std::endian::little ? low : ~(all >> (8 * keep));
        }
        memcpy(dst + 8 * k, &x, 8);
    }
}

}  // namespace portable

#if defined(__SSE2__) && !defined(KELMO_PORTABLE)
namespace sse2 {

struct bytes32 {
    __m128i lo, hi;
};

inline bytes32 load32(const char *p) {
    return {_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16))};
}

inline uint32_t join(__m128i lo, __m128i hi) {
    return static_cast<uint32_t>(_mm_movemask_epi8(lo)) |
           static_cast<uint32_t>(_mm_movemask_epi8(hi)) << 16;
}

inline uint32_t mask32(const bytes32 &w, char c) {
    __m128i v = _mm_set1_epi8(c);
    return join(_mm_cmpeq_epi8(w.lo, v), _mm_cmpeq_epi8(w.hi, v));
}

// Moved by 0x80 - lo, the bytes from lo to hi are the signed values from
// -128 to hi - lo - 128, and the others lie above them. The compiler is
// kept from seeing through the moved bytes (opaque()): it would compare
// them the other way round and turn the result over, two instructions
// more a half.
inline __m128i opaque(__m128i v) {
#if defined(__GNUC__)
    asm("" : "+x"(v));
#endif
    return v;
}

inline uint32_t maskout32(const bytes32 &w, unsigned char lo, unsigned char hi) {
    __m128i shift = _mm_set1_epi8(static_cast<char>(0x80 - lo));
    __m128i top = _mm_set1_epi8(static_cast<char>(hi - lo - 0x80));
    return join(_mm_cmpgt_epi8(_mm_add_epi8(w.lo, shift), opaque(top)),
                _mm_cmpgt_epi8(_mm_add_epi8(w.hi, shift), opaque(top)));
}

inline uint32_t bytemask(const char *p, char c) {
    return mask32(load32(p), c);
}

// The 32 bytes go in two whole stores, so that a later read of them need
// not wait for the stores to reach the cache, as it must when they came in
// pieces: with the key copied a byte at a time, the pass takes more than
// twice as long a line in memory (kelmo_bench).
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

}  // namespace sse2

#if defined(KELMO_WIDE)
// What a function that uses the AVX2 helpers is compiled for: AVX2, with
// the bit instructions that come with it (tzcnt, shlx), since every
// processor with AVX2 has them.
#define KELMO_WIDE_TARGET gnu::target("avx2,bmi,bmi2")

namespace avx2 {

// Whether this processor (and its system) can run them. It may be asked
// while static objects are made, before the compiler's run-time library
// has looked at the processor of its own accord.
inline bool usable() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2");
}

struct bytes32 {
    __m256i v;
};

[[KELMO_WIDE_TARGET]] inline bytes32 load32(const char *p) {
    return {_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p))};
}

[[KELMO_WIDE_TARGET]] inline void store32(char *p, const bytes32 &w) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), w.v);
}

// A value that the compiler takes for unknown, so that it is made once and
// then held (in a register or on the stack, whence an instruction takes it
// as it is) rather than built anew at each use: a loop that builds its
// constants again for every line spends a fifth of its instructions so.
[[KELMO_WIDE_TARGET]] inline __m256i opaque(__m256i v) {
    asm("" : "+x"(v));
    return v;
}

// c in every byte, as such a value.
[[KELMO_WIDE_TARGET]] inline __m256i spread(char c) {
    return opaque(_mm256_set1_epi8(c));
}

[[KELMO_WIDE_TARGET]] inline uint32_t mask32(const bytes32 &w, __m256i spreadc) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(w.v, spreadc)));
}

// The bytes outside lo to hi, as sse2::maskout32() finds them, with the
// two values that it adds and compares with made once (outside()).
struct range {
    __m256i shift;
    __m256i top;
};

[[KELMO_WIDE_TARGET]] inline range outside(unsigned char lo, unsigned char hi) {
    return {spread(static_cast<char>(0x80 - lo)), spread(static_cast<char>(hi - lo - 0x80))};
}

[[KELMO_WIDE_TARGET]] inline uint32_t maskout32(const bytes32 &w, const range &r) {
    return static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_add_epi8(w.v, r.shift), r.top)));
}

// 32 bytes of all ones, then 32 zeros: the 32 bytes from 32 - n on are n
// bytes of ones and zeros behind them.
alignas(64) inline constexpr std::array<unsigned char, 64> ones32 = [] {
    std::array<unsigned char, 64> t{};
    for (size_t i = 0; i < 32; i++)
        t[i] = 0xFF;
    return t;
}();

// Bytes 0 to n - 1 all ones, the others zero (n at most 32): one load.
[[KELMO_WIDE_TARGET]] inline __m256i first(size_t n) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(ones32.data() + 32 - n));
}

}  // namespace avx2
#endif

using sse2::bytecut;
using sse2::bytemask;
using sse2::bytes32;
using sse2::load32;
using sse2::mask32;
using sse2::maskout32;
#else
using portable::bytecut;
using portable::bytemask;
using portable::bytes32;
using portable::load32;
using portable::mask32;
using portable::maskout32;
#endif

}  // namespace tlk
