#pragma once

#include "append_result.h"
#include "console_lines.h"

#include <cstddef>
#include <memory>
#include <string_view>

namespace sonavirex {

// The text of a console window in a buffer of fixed capacity: a sequence of
// lines, each ended by a NUL byte, followed by the line being written (not yet
// ended, possibly empty). New text that does not fit pushes out the oldest
// whole lines.
//
// Invariant, after every operation: length() + 1 <= capacity() - kMarginBytes
// and data()[length()] == 0. The text always carries its terminator, and the
// margin at the end of the buffer is never written, whatever the size of the
// text appended.
class ConsoleText {
public:
    static constexpr size_t kMinCapacity = 8192;
    static constexpr size_t kMaxCapacity = 65280;
    static constexpr size_t kMarginBytes = 16;

    static size_t clampCapacity(size_t requested);

    // The capacity is clamped to kMinCapacity...kMaxCapacity.
    explicit ConsoleText(size_t requested_capacity);

    size_t capacity() const { return capacity_; }
    // The longest text the buffer holds: the terminator and the margin stay free.
    size_t maxLength() const { return capacity_ - kMarginBytes - 1; }
    size_t length() const { return length_; }
    bool empty() const { return length_ == 0; }
    // The text, NUL-terminated at length().
    const char* data() const { return bytes_.get(); }
    // The text with the NULs that end its lines.
    std::string_view text() const { return {bytes_.get(), length_}; }

    // Appends text up to its first NUL. LF ends the current line, CR and the
    // bytes 27 and 31 are dropped. When the text would come close to the
    // capacity, the oldest whole lines are dropped first. A text larger than
    // the whole console leaves only its own newest lines that fit.
    AppendResult append(std::string_view text);
    void clear();

    // Lines are addressed by the offset of their first byte; a line start is
    // valid while it is below length().
    size_t lineStart(size_t offset) const;  // start of the line holding offset
    size_t nextLine(size_t line) const;     // start of the following line, or length()
    size_t previousLine(size_t line) const; // start of the line before, or 0
    size_t lastLine() const;                // start of the last line; 0 when empty
    size_t lineCount() const;
    ConsoleLine lineAt(size_t line) const;
    // The lines from the one holding `from` to the end.
    ConsoleLines lines(size_t from = 0) const { return ConsoleLines(text(), lineStart(from)); }

    // Checks the invariant above and the bookkeeping of the current line.
    bool invariantHolds() const;

private:
    size_t dropOldest(size_t at_least);
    size_t newestFittingStart(std::string_view text) const;
    void copy(std::string_view text);

    size_t capacity_;
    std::unique_ptr<char[]> bytes_;
    size_t length_ = 0;
    size_t current_line_ = 0; // start of the line being written
};

} // namespace sonavirex
