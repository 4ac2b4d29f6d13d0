/*
 * Converts INI value text to numbers and numbers back to text with std::from_chars and
 * std::to_chars, which ignore the process locale. Both parsers start with skipBlanksAndSign, which
 * moves a cursor past blanks and one sign. The integer parser then gathers the digits itself so
 * that it can saturate. The real parser measures the longest decimal span and hands only that span
 * to from_chars.
 */
#include "ini_number.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace sonavirex {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Skips blanks and an optional sign; returns whether the sign was '-'.
bool skipBlanksAndSign(std::string_view text, size_t& pos) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    return negative;
}

// Returns the first position at or after pos that is not a decimal digit, or pos itself when no
// digit follows.
size_t skipDigits(std::string_view text, size_t pos) {
    while (pos < text.size() && isDigit(text[pos])) {
        ++pos;
    }
    return pos;
}

} // namespace

int64_t parseIniInt64(std::string_view text) {
    size_t pos = 0;
    const bool negative = skipBlanksAndSign(text, pos);
    // Accumulate towards the negative side, which holds one more value.
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    int64_t value = 0;
    bool saturated = false;
    for (; pos < text.size() && isDigit(text[pos]); ++pos) {
        const int digit = text[pos] - '0';
        // Checks, before multiplying, whether value * 10 - digit would fall below kMin; division
        // rounding toward zero makes the bound exact.
        if (value < (kMin + digit) / 10) {
            saturated = true;
            break;
        }
        value = value * 10 - digit;
    }
    // Reading stops at the overflow, so "99999999999999999999" gives the maximum and
    // "-99999999999999999999" the minimum, whatever text follows.
    if (saturated) {
        return negative ? kMin : std::numeric_limits<int64_t>::max();
    }
    if (negative) {
        return value;
    }
    // A positive text that reached kMin, such as "9223372036854775808", is one past the maximum
    // and saturates rather than negating kMin.
    return value == kMin ? std::numeric_limits<int64_t>::max() : -value;
}

int parseIniInt(std::string_view text) {
    const int64_t value = parseIniInt64(text);
    // The value is clamped, not truncated: "3000000000" becomes INT_MAX, not a wrapped negative
    // number.
    if (value > std::numeric_limits<int>::max()) {
        return std::numeric_limits<int>::max();
    }
    if (value < std::numeric_limits<int>::min()) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(value);
}

double parseIniReal(std::string_view text) {
    size_t pos = 0;
    const bool negative = skipBlanksAndSign(text, pos);
    // The sign is already consumed, so from_chars sees an unsigned span and the sign is applied at
    // the end.
    const size_t start = pos;
    size_t end = skipDigits(text, pos);
    size_t digits = end - start;
    if (end < text.size() && text[end] == '.') {
        const size_t fraction_end = skipDigits(text, end + 1);
        digits += fraction_end - (end + 1);
        end = fraction_end;
    }
    // A lone "." or ".e5" has no mantissa digits and reads as 0 before any exponent is looked at.
    if (digits == 0) {
        return 0.0;
    }
    // An exponent counts only when digits follow it.
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        size_t exponent = end + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) {
            ++exponent;
        }
        const size_t exponent_end = skipDigits(text, exponent);
        // In "2e" or "2e+" the exponent is dropped and the span ends after "2".
        if (exponent_end > exponent) {
            end = exponent_end;
        }
    }
    // The span holds only digits, '.', 'e' and a sign after 'e', so
    // from_chars cannot see "inf", "nan" or a hexadecimal form.
    double value = 0.0;
    const auto [ptr, error] =
        std::from_chars(text.data() + start, text.data() + end, value, std::chars_format::general);
    // from_chars reports result_out_of_range for spans such as 1e999, which then read as 0.
    if (error != std::errc() || ptr != text.data() + end) {
        return 0.0;
    }
    return negative ? -value : value;
}

std::string formatIniInt(int64_t value) {
    char buffer[32];
    // 32 bytes hold the 20 characters of the most negative int64 with room to spare.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string formatIniReal(double value) {
    // 1e308 in fixed notation has 309 digits before the point.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (result.ec != std::errc()) {
        return "0.000000";
    }
    return std::string(buffer, result.ptr);
}

} // namespace sonavirex
