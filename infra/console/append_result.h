#pragma once

#include <cstddef>

namespace sonavirex {

// What an append changed, for the view to redraw.
struct AppendResult {
    // Old text dropped from the front to make room; every offset held before
    // the append moved back by this much (a non-zero value means a relayout).
    size_t dropped_bytes = 0;
    // Start of the first line whose text changed, as an offset after the drop:
    // redraw from this line to the end.
    size_t first_changed_line = 0;
    // Bytes the text grew by after the drop.
    size_t appended_bytes = 0;
    // The view was following new text: scroll so that the last line shows.
    bool scroll_to_end = false;
};

} // namespace sonavirex
