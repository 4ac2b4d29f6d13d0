#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sonavirex {

// Numbers in INI files are text in the C locale whatever the process locale
// says, so a file written on a machine with a decimal comma reads back
// everywhere.
//
// Reading follows the tolerant rule the stored files rely on: leading blanks
// are skipped, then an optional sign and decimal digits up to the first other
// character; a value without digits reads as 0 (a present but non-numeric
// value is 0, not the default). The parser is strict about what counts as a
// number: no "nan", "inf", hexadecimal or digit grouping ever gets through
// (each reads as 0 or as its leading decimal digits).

// Saturates at the type's limits.
int64_t parseIniInt64(std::string_view text);
int parseIniInt(std::string_view text);

// Decimal mantissa with an optional fraction and exponent ("-1.5e3").
// A value that a double cannot hold (1e999, 1e-999) reads as 0, so the
// result is always finite.
double parseIniReal(std::string_view text);

std::string formatIniInt(int64_t value);
// Six decimals, as "%f" writes them in the C locale ("0.125000"). Only
// finite values can be written; callers check std::isfinite first.
std::string formatIniReal(double value);

} // namespace sonavirex
