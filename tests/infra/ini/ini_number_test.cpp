/*
 * Tests the number conversions for INI values. Parsing reads a leading decimal number after
 * blanks, ignores the rest and never fails. Formatting writes integers like %i and reals like %f,
 * and both stay in the C locale whatever the process locale is.
 */
#include "infra/ini/ini_number.h"
#include "support/comma_locale.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

TEST(IniNumber, IntegersReadTheLeadingDecimalDigits) {
    struct Case {
        const char* text;
        int64_t value;
    };
    // Only a sign and decimal digits are read: a point, an exponent, a hex prefix or a blank ends
    // the number, text without digits gives 0, and values past the int64 range clamp to its ends.
    const Case cases[] = {
        {"42", 42},
        {"  -17", -17},
        {"\t+8", 8},
        {"12abc", 12},
        {"3600.000000", 3600},
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {"0x1F", 0},
        {"1e3", 1},
        {"- 5", 0},
        {"1 000", 1},
        {"nan", 0},
        {"inf", 0},
        {"0012", 12},
        {"1,5", 1},
        {"9223372036854775807", INT64_MAX},
        {"99999999999999999999", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"-99999999999999999999", INT64_MIN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseIniInt64(c.text), c.value) << '"' << c.text << '"';
    }
    // parseIniInt clamps to int in the same way; -2147483648 is the lowest int and parses exactly.
    EXPECT_EQ(parseIniInt("4294967296"), std::numeric_limits<int>::max());
    EXPECT_EQ(parseIniInt("-4294967296"), std::numeric_limits<int>::min());
    EXPECT_EQ(parseIniInt("-2147483648"), std::numeric_limits<int>::min());
}

TEST(IniNumber, RealsAreDecimalAndAlwaysFinite) {
    struct Case {
        const char* text;
        double value;
    };
    // A fraction and an exponent are read, and an exponent with no digits is ignored. nan,
    // infinity, hex floats, text without digits and values beyond the double range give 0.
    const Case cases[] = {
        {"0.125000", 0.125},
        {" -0.25", -0.25},
        {"+2.5", 2.5},
        {"1e3", 1000.0},
        {"1.5E-2x", 0.015},
        {"7e", 7.0},
        {"7e+", 7.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"1,5", 1.0},
        {"", 0.0},
        {".", 0.0},
        {"-.", 0.0},
        {"nan", 0.0},
        {"NaN", 0.0},
        {"inf", 0.0},
        {"-infinity", 0.0},
        {"0x1p3", 0.0},
        {"1e999", 0.0},
        {"-1e999", 0.0},
        {"1e-999", 0.0},
        {"abc", 0.0},
        {"101.325", 101.325},
    };
    for (const Case& c : cases) {
        const double value = parseIniReal(c.text);
        EXPECT_TRUE(std::isfinite(value)) << c.text;
        EXPECT_DOUBLE_EQ(value, c.value) << '"' << c.text << '"';
    }
}

TEST(IniNumber, WritesAsPercentIAndPercentF) {
    EXPECT_EQ(formatIniInt(-42), "-42");
    EXPECT_EQ(formatIniInt(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(formatIniReal(0.125), "0.125000");
    EXPECT_EQ(formatIniReal(-0.2), "-0.200000");
    EXPECT_EQ(formatIniReal(3600), "3600.000000");
    EXPECT_EQ(formatIniReal(1e-9), "0.000000");
    // 1e300 prints all 301 integer digits, a point and six decimals, so the text has no fixed
    // width.
    EXPECT_EQ(formatIniReal(1e300).size(), 301u + 7u);
}

TEST(IniNumber, TheProcessLocaleChangesNothing) {
    test::CommaLocale comma;
    if (!comma.ok()) {
        GTEST_SKIP() << "no comma-decimal locale could be made";
    }
    EXPECT_EQ(formatIniReal(101.325), "101.325000");
    EXPECT_DOUBLE_EQ(parseIniReal("101.325"), 101.325);
    // Under the comma locale a comma still ends the number.
    EXPECT_DOUBLE_EQ(parseIniReal("101,325"), 101.0);
}

} // namespace
} // namespace sonavirex
