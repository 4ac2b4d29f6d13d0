#pragma once

#include <cstdint>

namespace sonavirex {

// How a field's value is shown. setField's kind 1 and 2 select Normal and
// Highlighted; every other kind selects Finished.
enum class FieldStyle : uint32_t {
    Normal = 1,
    Highlighted = 2,
    Finished = 3,
};

constexpr FieldStyle fieldStyleForKind(int kind) {
    return kind == 1   ? FieldStyle::Normal
           : kind == 2 ? FieldStyle::Highlighted
                       : FieldStyle::Finished;
}

} // namespace sonavirex
