/*
 * Keeps ConsoleText and the view's position in step. append() rebases the first visible line by
 * the bytes dropped, the scroll calls move it and suspend following, and showEnd() sets it without
 * counting as a user action.
 */
#include "console_buffer.h"

#include <algorithm>

namespace sonavirex {

AppendResult ConsoleBuffer::append(std::string_view text) {
    // E.g. a first visible line at 300 with 200 dropped moves to 100; with 300 or more dropped it
    // becomes 0.
    AppendResult result = text_.append(text);
    // Text is dropped in whole lines, so the moved offset is still a line start.
    first_visible_ =
        first_visible_ > result.dropped_bytes ? first_visible_ - result.dropped_bytes : 0;
    result.scroll_to_end = follow_.following();
    return result;
}

void ConsoleBuffer::clear() {
    text_.clear();
    first_visible_ = 0;
    horizontal_scroll_ = 0;
}

void ConsoleBuffer::scrollLines(long delta, int64_t now) {
    size_t line = first_visible_;
    for (; delta > 0; --delta) {
        const size_t next = text_.nextLine(line);
        // A next line at the text's length is no line, so forward scrolling stops on the last
        // line.
        if (next >= text_.length()) {
            break;
        }
        line = next;
    }
    for (; delta < 0 && line > 0; ++delta) {
        line = text_.previousLine(line);
    }
    first_visible_ = line;
    follow_.suspend(now);
}

void ConsoleBuffer::scrollToLine(size_t offset, int64_t now) {
    first_visible_ = std::min(text_.lineStart(offset), text_.lastLine());
    follow_.suspend(now);
}

void ConsoleBuffer::setHorizontalScroll(int pixels, int64_t now) {
    horizontal_scroll_ = std::max(pixels, 0);
    follow_.suspend(now);
}

void ConsoleBuffer::showEnd(size_t visible_lines) {
    size_t line = text_.lastLine();
    // Steps back visible_lines - 1 lines; 0 or 1 leaves the last line on top.
    for (size_t shown = 1; shown < visible_lines && line > 0; ++shown) {
        line = text_.previousLine(line);
    }
    first_visible_ = line;
}

} // namespace sonavirex
