/*
 * Turns a field id into its 20-byte placeholder and back, with one upper-case digit table for
 * both.
 */
#include "field_placeholder.h"

namespace sonavirex {

namespace {

constexpr std::string_view kHexDigits = "0123456789ABCDEF";

} // namespace

std::string fieldPlaceholder(uint64_t id) {
    std::string text(kFieldMark);
    // Counts from digit 15 down to 0, most significant nibble first, so id 1 becomes the mark,
    // fifteen "0" and a "1".
    for (size_t digit = kFieldIdDigits; digit-- > 0;) {
        text += kHexDigits[(id >> (4 * digit)) & 0xF];
    }
    return text;
}

std::optional<uint64_t> parseFieldPlaceholder(std::string_view text) {
    if (text.size() < kFieldPlaceholderBytes || !text.starts_with(kFieldMark)) {
        return std::nullopt;
    }
    uint64_t id = 0;
    for (const char c : text.substr(kFieldMark.size(), kFieldIdDigits)) {
        // A lower-case digit is not in the table, so it is rejected like any other byte.
        const size_t digit = kHexDigits.find(c);
        if (digit == std::string_view::npos) {
            return std::nullopt;
        }
        id = (id << 4) | digit;
    }
    return id;
}

} // namespace sonavirex
