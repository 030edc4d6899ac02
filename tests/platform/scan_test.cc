// Tests of the byte-scanning helpers: the vector versions against the
// portable ones, and the portable ones on bytes whose masks are known.

#include "scan.h"

#include <array>
#include <string>
#include <utility>

#include <gtest/gtest.h>

using namespace tlk;

namespace {

#if defined(__SSE2__) && !defined(KELMO_PORTABLE)
// The vector helpers against the portable ones, on windows that hold
// every byte value at every position.
TEST(bytes32, the_vector_helpers_agree_with_the_portable_ones) {
    std::array<char, 64> src;
    for (int round = 0; round < 256; round++) {
        for (size_t i = 0; i < src.size(); i++)
            src[i] = static_cast<char>((static_cast<size_t>(round) + i * 37) & 255);
        for (size_t at : {size_t{0}, size_t{1}, size_t{7}, size_t{31}}) {
            const char *p = src.data() + at;
            portable::bytes32 a = portable::load32(p);
            sse2::bytes32 b = sse2::load32(p);
            for (int c : {0x00, 0x0A, 0x0D, 0x1A, 0x20, 0x21, 0x24, 0x7F, 0x80, 0xFF, round}) {
                char ch = static_cast<char>(c);
                ASSERT_EQ(portable::mask32(a, ch), sse2::mask32(b, ch)) << round << " " << c;
                ASSERT_EQ(portable::bytemask(p, ch), sse2::bytemask(p, ch)) << round << " " << c;
            }
            // The first two are the ranges of the annotation pass: control
            // bytes, and bytes not valid in a key.
            for (auto [lo, hi] :
                 {std::pair{0x20, 0xFF}, std::pair{0x21, 0x7E}, std::pair{0x00, 0xFF},
                  std::pair{0x80, 0x80}, std::pair{0x00, 0x7F}, std::pair{0x7F, 0x80}}) {
                auto l = static_cast<unsigned char>(lo);
                auto h = static_cast<unsigned char>(hi);
                ASSERT_EQ(portable::maskout32(a, l, h), sse2::maskout32(b, l, h))
                    << round << " " << lo << "-" << hi;
            }
            for (size_t n = 0; n <= 32; n++) {
                std::array<char, 32> x;
                std::array<char, 32> y;
                x.fill('#');
                y.fill('%');
                portable::bytecut(x.data(), p, n);
                sse2::bytecut(y.data(), p, n);
                ASSERT_EQ(x, y) << round << " " << n;
            }
        }
    }
}

#if defined(KELMO_WIDE)
// The AVX2 helpers, where the processor has AVX2, against the portable
// ones in the same way.
[[KELMO_WIDE_TARGET]] void expectavx2alike(const char *p, int round) {
    portable::bytes32 a = portable::load32(p);
    avx2::bytes32 b = avx2::load32(p);
    for (int c : {0x00, 0x0A, 0x0D, 0x20, 0x24, 0x7F, 0x80, 0xFF, round}) {
        char ch = static_cast<char>(c);
        ASSERT_EQ(portable::mask32(a, ch), avx2::mask32(b, avx2::spread(ch))) << round << " " << c;
    }
    for (auto [lo, hi] : {std::pair{0x20, 0xFF}, std::pair{0x21, 0x7E}, std::pair{0x00, 0xFF},
                          std::pair{0x80, 0x80}, std::pair{0x7F, 0x80}}) {
        auto l = static_cast<unsigned char>(lo);
        auto h = static_cast<unsigned char>(hi);
        ASSERT_EQ(portable::maskout32(a, l, h), avx2::maskout32(b, avx2::outside(l, h)))
            << round << " " << lo << "-" << hi;
    }
    for (size_t n = 0; n <= 32; n++) {
        std::array<char, 32> x;
        std::array<char, 32> y;
        x.fill('#');
        portable::bytecut(x.data(), p, n);
        avx2::store32(y.data(), {_mm256_and_si256(b.v, avx2::first(n))});
        ASSERT_EQ(x, y) << round << " " << n;
    }
}

TEST(bytes32, the_avx2_helpers_agree_with_the_portable_ones) {
    if (!avx2::usable())
        GTEST_SKIP() << "the processor has no AVX2";
    std::array<char, 64> src;
    for (int round = 0; round < 256; round++) {
        for (size_t i = 0; i < src.size(); i++)
            src[i] = static_cast<char>((static_cast<size_t>(round) + i * 37) & 255);
        for (size_t at : {size_t{0}, size_t{1}, size_t{7}, size_t{31}})
            expectavx2alike(src.data() + at, round);
    }
}
#endif
#endif

// The portable helpers themselves, on a window whose bytes are known.
TEST(bytes32, the_portable_helpers_mark_and_cut_the_bytes_they_should) {
    // A byte more than a window, for the cut from byte 1, which reads all
    // 32 bytes there as every helper does.
    std::array<char, 33> w;
    for (size_t i = 0; i < w.size(); i++)
        w[i] = static_cast<char>(i * 8);  // 0x00, 0x08, ..., 0xF8
    portable::bytes32 v = portable::load32(w.data());
    EXPECT_EQ(portable::mask32(v, 0x00), 1u);
    EXPECT_EQ(portable::mask32(v, static_cast<char>(0xF8)), 1u << 31);
    EXPECT_EQ(portable::mask32(v, 0x01), 0u);
    // Below 0x21: 0x00 to 0x20 (bits 0 to 4) and 0x80 to 0xF8 (16 to 31).
    // Outside 0x21 to 0x7E: 0x00 to 0x20 and 0x80 to 0xF8.
    EXPECT_EQ(portable::maskout32(v, 0x21, 0x7E), 0xFFFF001Fu);
    EXPECT_EQ(portable::maskout32(v, 0x20, 0xFF), 0xFu);  // 0x00 to 0x18
    EXPECT_EQ(portable::maskout32(v, 0x00, 0xFF), 0u);
    std::array<char, 32> cut;
    cut.fill('#');
    portable::bytecut(cut.data(), w.data() + 1, 3);
    EXPECT_EQ(std::string(cut.data(), 5), std::string("\x08\x10\x18\0\0", 5));
    EXPECT_EQ(cut[31], '\0');
}

}  // namespace
