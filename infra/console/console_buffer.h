#pragma once

#include "append_result.h"
#include "console_text.h"
#include "follow_state.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sonavirex {

// The model behind a console window: its text, the first visible line, the
// horizontal scroll position and whether new text is followed. Owned and used
// by the window's thread only; other threads post pieces (see consolePrint).
class ConsoleBuffer {
public:
    explicit ConsoleBuffer(size_t requested_capacity) : text_(requested_capacity) {}

    const ConsoleText& text() const { return text_; }

    // Appends up to the first NUL (see ConsoleText::append). The first visible
    // line moves back with the dropped text, or to the start when its line
    // was dropped. scroll_to_end is set while following.
    AppendResult append(std::string_view text);
    // Empties the text and scrolls to the top left.
    void clear();

    // Offset of the first visible line's first byte.
    size_t firstVisibleLine() const { return first_visible_; }
    int horizontalScroll() const { return horizontal_scroll_; }
    // The lines from the first visible one on.
    ConsoleLines visibleLines() const { return text_.lines(first_visible_); }

    // User scroll actions: each suspends following for 5 s from `now`.
    void scrollLines(long delta, int64_t now);
    // Thumb position: the line holding `offset` becomes the first visible.
    void scrollToLine(size_t offset, int64_t now);
    // In pixels; negative values are taken as 0 (the view knows the maximum).
    void setHorizontalScroll(int pixels, int64_t now);

    // Makes the last line the bottom one of `visible_lines` lines. Used when
    // following; does not count as a user action.
    void showEnd(size_t visible_lines);

    bool following() const { return follow_.following(); }
    int64_t followResumeAt() const { return follow_.resumeAt(); }
    // Following was suspended and its resume time has come.
    bool followResumeDue(int64_t now) const { return follow_.resumeDue(now); }
    void resumeFollowing() { follow_.resume(); }

private:
    ConsoleText text_;
    size_t first_visible_ = 0;
    int horizontal_scroll_ = 0;
    FollowState follow_;
};

} // namespace sonavirex
