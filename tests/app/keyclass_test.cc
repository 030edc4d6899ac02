// Tests of the sign classes and the key classifier.

#include "classifier.h"

#include <array>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

const std::set<std::string> codes = {"nv", "ge", "gw", "au", "aw", "sc", "sm", "sl", "sw", "sq"};

TEST(signclass, has_the_members_of_each_class) {
    std::array<int, 6> count{};
    for (int b = 0; b < 256; b++) {
        int c = signclass[static_cast<size_t>(b)];
        ASSERT_TRUE(c >= 0 && c <= 5) << b;
        count[static_cast<size_t>(c)]++;
    }
    EXPECT_EQ(count[cinvalid], 160);
    EXPECT_EQ(count[cblank], 2);
    EXPECT_EQ(count[cprefix], 8);
    EXPECT_EQ(count[ccapital], 1);
    EXPECT_EQ(count[cletter], 1);
    EXPECT_EQ(count[cordinary], 84);

    for (char b : std::string("\"#.@^_`~"))
        EXPECT_EQ(signclass[static_cast<unsigned char>(b)], cprefix) << b;
    EXPECT_EQ(signclass[0x00], cblank);
    EXPECT_EQ(signclass[0x20], cblank);
    EXPECT_EQ(signclass[','], ccapital);
    EXPECT_EQ(signclass[';'], cletter);
    for (size_t b : {0x01u, 0x09u, 0x1Au, 0x1Fu, 0x7Fu, 0x80u, 0xA0u, 0xFFu})
        EXPECT_EQ(signclass[b], cinvalid) << b;
    for (char b : std::string("!$%&'()*+-/09:<=>?AZ[\\]az{|}"))
        EXPECT_EQ(signclass[static_cast<unsigned char>(b)], cordinary) << b;
}

TEST(keyclass, gives_each_shape_of_key_its_code) {
    struct {
        const char *key;
        const char *want;
    } cases[] = {
        // clang-format off
        // One sign.
        {"a", "ge"}, {"$", "ge"}, {"#a", "ge"}, {"#,a", "ge"}, {"#;a", "ge"}, {"~x", "ge"},
        {"#", "gw"}, {"##", "gw"}, {"#;", "gw"}, {".", "gw"},
        {",a", "au"}, {",#a", "au"}, {",.b", "au"},
        {",#", "aw"}, {",", "aw"},
        {",,", "sc"}, {",,,", "sc"},
        {",;", "sm"}, {",,;", "sm"}, {",;;", "sm"},
        {";", "sl"}, {";;", "sl"},
        // Two or more signs: the last one decides.
        {"ab", "sq"}, {"A7", "sq"}, {"$a", "sq"}, {";a", "sq"}, {",,a", "sq"},
        {",;a", "sq"}, {"a;", "sq"}, {"a,,", "sq"}, {",a,a", "sq"}, {"77", "sq"},
        {"a,", "sw"}, {"a#", "sw"}, {"#a#", "sw"}, {";,", "sw"}, {",;,", "sw"},
        {",a,", "sw"},
        // Not valid.
        {"", "nv"},
        {"a\tb", "nv"},   // the tab begins the second sign
        {",\t", "nv"},    // a capital sign before a tab
        {"#\t", "nv"},    // a prefix before a tab
        {"\t", "nv"},
        {"a b", "nv"},    // a blank can only be the look-ahead past the end
        // clang-format on
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.key));
        EXPECT_STREQ(keyclass(c.key), c.want);
    }
}

TEST(keyclass, a_byte_from_0x80_on_makes_any_key_invalid) {
    for (int b = 0x80; b < 0x100; b++) {
        const std::string x(1, static_cast<char>(b));
        for (const std::string &key : {x, x + "a", "a" + x, "a" + x + "b", "ab" + x, "," + x,
                                       ",," + x, ";" + x, "#" + x, ",#" + x + "a", ",a" + x}) {
            SCOPED_TRACE(testing::PrintToString(key));
            EXPECT_STREQ(keyclass(key.c_str()), "nv");
        }
    }
}

TEST(keyclass, capitals_small_letters_and_digits_are_alike) {
    for (char c = 'A'; c <= 'Z'; c++) {
        const char up[] = {c, '\0'};
        const char low[] = {static_cast<char>(c + ('a' - 'A')), '\0'};
        EXPECT_STREQ(keyclass(up), "ge") << up;
        EXPECT_STREQ(keyclass(low), "ge") << low;
        const char pair[] = {c, low[0], '\0'};
        EXPECT_STREQ(keyclass(pair), "sq") << pair;
    }
    for (char d = '0'; d <= '9'; d++) {
        const char one[] = {d, '\0'};
        EXPECT_STREQ(keyclass(one), "ge") << one;
    }
}

// Over every key of one and two bytes: the code is one of the ten, it is
// "nv" exactly when a byte is invalid or a blank, and a key of one byte
// gets the code of its class.
TEST(keyclass, every_short_key_gets_a_code_that_fits_its_bytes) {
    const char *single[6] = {"nv", "nv", "gw", "aw", "sl", "ge"};
    auto bad = [](int b) {
        int c = signclass[static_cast<size_t>(b)];
        return c == cinvalid || c == cblank;
    };
    for (int a = 1; a < 256; a++) {
        const char one[] = {static_cast<char>(a), '\0'};
        ASSERT_STREQ(keyclass(one), single[signclass[static_cast<size_t>(a)]]) << a;
        for (int b = 1; b < 256; b++) {
            const char key[] = {static_cast<char>(a), static_cast<char>(b), '\0'};
            const std::string got = keyclass(key);
            ASSERT_EQ(codes.count(got), size_t{1}) << a << " " << b << ": " << got;
            ASSERT_EQ(got == "nv", bad(a) || bad(b)) << a << " " << b << ": " << got;
        }
    }
}

}  // namespace
