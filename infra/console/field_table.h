#pragma once

#include "field_palette.h"
#include "field_record.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace sonavirex {

// The fields of a field console, by id, with their current text and colours.
// Owned by the window's thread, like the console's text.
class FieldTable {
public:
    // What an unknown id, or a mark without a complete id, shows as.
    static constexpr std::string_view kUnknownField = "?";
    static constexpr size_t kMaxTextBytes = FieldRecord::kTextBytes - 1;

    explicit FieldTable(const FieldPalette& palette = fieldPalette(true)) : palette_(palette) {}

    // Creates or updates a field. The text ends at its first NUL and is cut to
    // 127 bytes, never inside a UTF-8 character; control bytes become blanks
    // (a field shows on one line and must not look like a mark). Kind 1, 2 and
    // others select the normal, highlighted and finished colours.
    void setField(uint64_t id, std::string_view text, int kind);
    const FieldRecord* find(uint64_t id) const;
    size_t size() const { return fields_.size(); }

    // A style change: every field takes its colours from the new palette.
    void setPalette(const FieldPalette& palette);
    const FieldPalette& palette() const { return palette_; }

    // The text with every placeholder replaced by its field's text. An unknown
    // id shows as "?"; so does a mark without 16 upper-case hexadecimal digits
    // after it (also one cut short by the end of text), whose following bytes
    // then stay as they are.
    std::string expand(std::string_view text) const;

private:
    FieldPalette palette_;
    std::unordered_map<uint64_t, FieldRecord> fields_;
};

} // namespace sonavirex
