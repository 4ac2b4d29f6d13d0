#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sonavirex {

// A field stands in a console's text as four 0x04 bytes followed by its id as
// 16 upper-case hexadecimal digits.
inline constexpr std::string_view kFieldMark = "\x04\x04\x04\x04";
inline constexpr size_t kFieldIdDigits = 16;
inline constexpr size_t kFieldPlaceholderBytes = 4 + kFieldIdDigits;

std::string fieldPlaceholder(uint64_t id);

// The id of the placeholder at the start of text; nothing unless text starts
// with the mark and 16 upper-case hexadecimal digits. Never reads past text.
std::optional<uint64_t> parseFieldPlaceholder(std::string_view text);

} // namespace sonavirex
