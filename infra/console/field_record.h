#pragma once

#include "colour_pair.h"
#include "field_style.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace sonavirex {

// One field of a field console: a value shown in place of its placeholder.
struct FieldRecord {
    static constexpr size_t kTextBytes = 128;

    char text[kTextBytes]; // NUL-terminated, at most kTextBytes - 1 bytes
    uint32_t length;       // bytes of text before the terminator
    FieldStyle style;      // kept to recolour the field when the style changes
    uint64_t id;
    ColourPair colours;
};

static_assert(sizeof(FieldRecord) == 152);
static_assert(std::is_standard_layout_v<FieldRecord> && std::is_trivially_copyable_v<FieldRecord>);
static_assert(offsetof(FieldRecord, length) == 128);
static_assert(offsetof(FieldRecord, style) == 132);
static_assert(offsetof(FieldRecord, id) == 136);
static_assert(offsetof(FieldRecord, colours) == 144);

} // namespace sonavirex
