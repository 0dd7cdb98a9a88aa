/*
 * Checks the conversions between text and integers, with a table for reading and direct
 * comparisons for writing. Each row of the table becomes a test of its own, and the single test
 * body compares a number or expects an error depending on whether the row holds a value.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/vcl/Vcl.h"

namespace {

struct Case {
    const char* text;
    std::optional<std::int32_t> value;  // nullopt: not an integer
};

class StrToIntTable : public ::testing::TestWithParam<Case> {};

TEST_P(StrToIntTable, ReadsSigned32BitDecimalOrHexOrRaisesConvertError) {
    const Case& c = GetParam();
    if (c.value) {
        EXPECT_EQ(vcl::StrToInt(c.text), *c.value) << "text: '" << c.text << "'";
        return;
    }
    // A try block is used because the message is compared as well as the type; a call that returns
    // is recorded as a failure with the number it gave.
    try {
        const std::int32_t got = vcl::StrToInt(c.text);
        ADD_FAILURE() << "'" << c.text << "' gave " << got;
    } catch (const vcl::EConvertError& e) {
        EXPECT_EQ(e.Message(), "'" + std::string(c.text) + "' is not a valid integer value");
    }
}

// Limits come in pairs: 2147483647 is read and 2147483648 raises. $80000000 raises without a sign,
// while -0x80000000 is INT32_MIN. Leading blanks are accepted, trailing ones are not.
INSTANTIATE_TEST_SUITE_P(
    Texts, StrToIntTable,
    ::testing::Values(Case{"0", 0}, Case{"42", 42}, Case{"  17", 17}, Case{"\t 9", 9},
                      Case{"+5", 5}, Case{"-5", -5}, Case{"007", 7}, Case{"2147483647", 2147483647},
                      Case{"-2147483648", INT32_MIN}, Case{"$1F", 31}, Case{"$ff", 255},
                      Case{"0x10", 16}, Case{"0X7fffffff", 2147483647}, Case{"-$10", -16},
                      Case{" -0x80000000", INT32_MIN}, Case{"", std::nullopt},
                      Case{"   ", std::nullopt}, Case{"-", std::nullopt}, Case{"+", std::nullopt},
                      Case{"12 ", std::nullopt}, Case{"1 2", std::nullopt},
                      Case{"12a", std::nullopt}, Case{"- 5", std::nullopt},
                      Case{"--5", std::nullopt}, Case{"2147483648", std::nullopt},
                      Case{"-2147483649", std::nullopt}, Case{"99999999999999999999", std::nullopt},
                      Case{"$", std::nullopt}, Case{"0x", std::nullopt},
                      Case{"$80000000", std::nullopt}, Case{"$G", std::nullopt},
                      Case{"1.5", std::nullopt}, Case{"0x-1", std::nullopt}));

TEST(IntToStr, WritesDecimalWithLeadingMinus) {
    EXPECT_EQ(vcl::IntToStr(0), "0");
    EXPECT_EQ(vcl::IntToStr(30), "30");
    EXPECT_EQ(vcl::IntToStr(-7), "-7");
    EXPECT_EQ(vcl::IntToStr(INT32_MIN), "-2147483648");
    // This is 2^32 - 1, so a value cut to 32 signed bits would print "-1".
    EXPECT_EQ(vcl::IntToStr(4294967295LL), "4294967295");
}

}  // namespace
