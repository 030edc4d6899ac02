// Tests of the sign classes and the key classifier.

#include "classifier.h"
#include "support.h"

#include <array>
#include <random>
#include <set>
#include <string>
#include <vector>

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

void expectalike(const std::string &key);

// Over every key of one and two bytes: the code is the plain classifier's,
// from keyclass and, for a key of valid bytes, from quickclass and its
// look-ups of two bytes at once; it is one of the ten, it is "nv" exactly
// when a byte is invalid or a blank, and a key of one byte gets the code
// of its class.
TEST(keyclass, every_short_key_gets_a_code_that_fits_its_bytes) {
    const char *single[6] = {"nv", "nv", "gw", "aw", "sl", "ge"};
    auto bad = [](int b) {
        int c = signclass[static_cast<size_t>(b)];
        return c == cinvalid || c == cblank;
    };
    for (int a = 1; a < 256; a++) {
        const char one[] = {static_cast<char>(a), '\0'};
        ASSERT_STREQ(keyclass(one), single[signclass[static_cast<size_t>(a)]]) << a;
        expectalike(one);
        for (int b = 1; b < 256; b++) {
            const char key[] = {static_cast<char>(a), static_cast<char>(b), '\0'};
            expectalike(key);
            const std::string got = keyclass(key);
            ASSERT_EQ(codes.count(got), size_t{1}) << a << " " << b << ": " << got;
            ASSERT_EQ(got == "nv", bad(a) || bad(b)) << a << " " << b << ": " << got;
        }
    }
}

// One byte of each class: invalid, blank, prefix, capital sign, letter
// sign, ordinary.
const std::string oneofeach = "\t #,;a";

// keyclass, and quickclass for the keys that it takes, against the plain
// classifier.
void expectalike(const std::string &key) {
    const std::string want = support::plainclass(key);
    EXPECT_EQ(keyclass(key.c_str()), want) << testing::PrintToString(key);
    // quickclass takes keys of valid bytes only: none invalid or a blank.
    bool valid = true;
    for (char c : key) {
        int cls = signclass[static_cast<unsigned char>(c)];
        valid = valid && cls != cinvalid && cls != cblank;
    }
    if (valid && key.size() <= 40) {
        std::array<char, 48> padded{};
        key.copy(padded.data(), key.size());
        std::array<char, 2> code = quickclass(padded.data());
        EXPECT_EQ(std::string(code.data(), 2), want) << testing::PrintToString(key);
    }
}

TEST(keyclass, agrees_with_the_plain_classifier_on_every_key_of_up_to_4_classes) {
    std::vector<std::string> keys = {""};
    for (size_t from = 0; from < keys.size(); from++)
        if (keys[from].size() < 4)
            for (char c : oneofeach)
                keys.push_back(keys[from] + c);
    ASSERT_EQ(keys.size(), 1u + 6 + 36 + 216 + 1296);
    for (const std::string &key : keys)
        expectalike(key);
}

TEST(keyclass, agrees_with_the_plain_classifier_on_longer_keys) {
    // Mostly valid keys, so that the machine runs long; lengths across
    // the steps of four characters and past the 16 of the fixed steps.
    std::mt19937 rng(17);
    const std::string valid = "#,;a.~$A7";
    for (int n = 0; n < 20000; n++) {
        size_t len = 5 + rng() % 36;
        std::string key;
        for (size_t i = 0; i < len; i++)
            key += rng() % 50 == 0 ? oneofeach[rng() % 2] : valid[rng() % valid.size()];
        expectalike(key);
    }
}

}  // namespace
