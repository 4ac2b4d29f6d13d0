/*
 * Stores each field's cleaned-up text and colours, and replaces placeholders in console text with
 * that text; setPalette recolours the stored fields from the style each one keeps.
 */
#include "field_table.h"

#include "field_placeholder.h"

#include <algorithm>
#include <cstring>

namespace sonavirex {

namespace {

bool isUtf8Continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

bool isControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

} // namespace

void FieldTable::setField(uint64_t id, std::string_view text, int kind) {
    text = text.substr(0, text.find('\0'));
    size_t length = std::min(text.size(), kMaxTextBytes);
    // Only a cut text can split a character. If the byte at the cut is a UTF-8 continuation byte,
    // the cut moves back to where that character starts; for example, 126 ASCII bytes followed by
    // a two-byte character are cut at 126, not 127.
    if (length < text.size()) {
        while (length > 0 && isUtf8Continuation(text[length])) {
            --length;
        }
    }
    // operator[] adds a record for a new id, so one call both creates and updates a field.
    FieldRecord& field = fields_[id];
    std::memcpy(field.text, text.data(), length);
    std::replace_if(field.text, field.text + length, isControl, ' ');
    field.text[length] = '\0';
    field.length = static_cast<uint32_t>(length);
    field.style = fieldStyleForKind(kind);
    field.id = id;
    field.colours = palette_.forStyle(field.style);
}

const FieldRecord* FieldTable::find(uint64_t id) const {
    const auto found = fields_.find(id);
    return found == fields_.end() ? nullptr : &found->second;
}

void FieldTable::setPalette(const FieldPalette& palette) {
    palette_ = palette;
    for (auto& entry : fields_) {
        entry.second.colours = palette_.forStyle(entry.second.style);
    }
}

std::string FieldTable::expand(std::string_view text) const {
    std::string expanded;
    expanded.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        const size_t mark = text.find(kFieldMark, at);
        if (mark == std::string_view::npos) {
            expanded += text.substr(at);
            break;
        }
        expanded += text.substr(at, mark - at);
        const std::optional<uint64_t> id = parseFieldPlaceholder(text.substr(mark));
        if (!id) {
            expanded += kUnknownField;
            // Only the four mark bytes are skipped, so the bytes after a malformed mark are
            // scanned again and copied as they are.
            at = mark + kFieldMark.size();
            continue;
        }
        const FieldRecord* field = find(*id);
        expanded += field != nullptr ? std::string_view(field->text, field->length) : kUnknownField;
        // A valid placeholder spans all 20 bytes, the mark plus 16 digits, and they are consumed
        // together.
        at = mark + kFieldPlaceholderBytes;
    }
    return expanded;
}

} // namespace sonavirex
