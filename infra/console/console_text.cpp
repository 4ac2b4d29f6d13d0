#include "console_text.h"

#include <algorithm>
#include <cstring>

namespace sonavirex {

namespace {

constexpr char kEscape = 27;
constexpr char kUnitSeparator = 31;

// Bytes that never reach the buffer: CR (so "\r\n" ends a line like "\n")
// and two control bytes the painter has no glyph for.
bool isDropped(char c) {
    return c == '\r' || c == kEscape || c == kUnitSeparator;
}

} // namespace

size_t ConsoleText::clampCapacity(size_t requested) {
    return std::clamp(requested, kMinCapacity, kMaxCapacity);
}

ConsoleText::ConsoleText(size_t requested_capacity)
    : capacity_(clampCapacity(requested_capacity)), bytes_(std::make_unique<char[]>(capacity_)) {}

AppendResult ConsoleText::append(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    const size_t n = text.size();
    AppendResult result;
    if (length_ + 2 * n >= capacity_ - kMarginBytes) {
        result.dropped_bytes = dropOldest(n + capacity_ / 10);
    }
    if (length_ + n > maxLength()) {
        // Only a text longer than the whole console gets here: the drop above
        // takes at least n + C/10 bytes, so with any older text left, n fits.
        // Here the drop took everything; keep the newest of the text alone.
        result.dropped_bytes += length_;
        clear();
        text = text.substr(newestFittingStart(text));
    }
    result.first_changed_line = current_line_;
    const size_t before = length_;
    copy(text);
    result.appended_bytes = length_ - before;
    return result;
}

// Removes at least `at_least` bytes from the front, extended to the end of the
// line the cut falls into, so that the text still starts with a whole line.
// A cut in the line being written removes everything.
size_t ConsoleText::dropOldest(size_t at_least) {
    size_t cut = length_;
    if (at_least > 0 && at_least < length_) {
        const size_t last_dropped = at_least - 1;
        const void* end = std::memchr(bytes_.get() + last_dropped, '\0', length_ - last_dropped);
        if (end != nullptr) {
            cut = static_cast<size_t>(static_cast<const char*>(end) - bytes_.get()) + 1;
        }
    }
    std::memmove(bytes_.get(), bytes_.get() + cut, length_ - cut + 1); // with the terminator
    length_ -= cut;
    current_line_ = current_line_ > cut ? current_line_ - cut : 0;
    return cut;
}

// Where to start copying a text that may not fit into an empty console: the
// newest whole lines that fit. When even the last line is longer than the
// console, its newest bytes that fit (the line then shows without its start).
size_t ConsoleText::newestFittingStart(std::string_view text) const {
    const size_t room = maxLength();
    size_t start = text.size();
    size_t kept = 0;
    while (start > 0) {
        const char c = text[start - 1];
        if (!isDropped(c)) {
            if (kept == room) {
                break;
            }
            ++kept;
        }
        --start;
    }
    if (start == 0 || text[start - 1] == '\n') {
        return start;
    }
    // The oldest line kept would lack its start: begin with the next line.
    const size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
        return start; // the last line alone is longer than the console: its newest bytes
    }
    const std::string_view after = text.substr(end + 1);
    // Nothing after it: that line was the last one, ended, and too long.
    return std::all_of(after.begin(), after.end(), isDropped) ? start : end + 1;
}

void ConsoleText::copy(std::string_view text) {
    char* const base = bytes_.get();
    char* out = base + length_;
    for (const char c : text) {
        if (c == '\n') {
            *out++ = '\0';
            current_line_ = static_cast<size_t>(out - base);
        } else if (!isDropped(c)) {
            *out++ = c;
        }
    }
    *out = '\0';
    length_ = static_cast<size_t>(out - base);
}

void ConsoleText::clear() {
    length_ = 0;
    current_line_ = 0;
    bytes_[0] = '\0';
}

size_t ConsoleText::lineStart(size_t offset) const {
    offset = std::min(offset, length_);
    const void* end = offset > 0 ? ::memrchr(bytes_.get(), '\0', offset) : nullptr;
    return end == nullptr ? 0
                          : static_cast<size_t>(static_cast<const char*>(end) - bytes_.get()) + 1;
}

size_t ConsoleText::nextLine(size_t line) const {
    if (line >= length_) {
        return length_;
    }
    const void* end = std::memchr(bytes_.get() + line, '\0', length_ - line);
    return end == nullptr ? length_
                          : static_cast<size_t>(static_cast<const char*>(end) - bytes_.get()) + 1;
}

size_t ConsoleText::previousLine(size_t line) const {
    line = std::min(line, length_);
    return line == 0 ? 0 : lineStart(line - 1);
}

size_t ConsoleText::lastLine() const {
    if (current_line_ < length_) {
        return current_line_;
    }
    return length_ == 0 ? 0 : lineStart(length_ - 1);
}

size_t ConsoleText::lineCount() const {
    const auto ended = std::count(bytes_.get(), bytes_.get() + length_, '\0');
    return static_cast<size_t>(ended) + (current_line_ < length_ ? 1 : 0);
}

ConsoleLine ConsoleText::lineAt(size_t line) const {
    line = std::min(line, length_);
    const size_t next = nextLine(line);
    const size_t end = next > line && bytes_[next - 1] == '\0' ? next - 1 : next;
    return {line, std::string_view(bytes_.get() + line, end - line)};
}

bool ConsoleText::invariantHolds() const {
    if (length_ + 1 > capacity_ - kMarginBytes || bytes_[length_] != '\0') {
        return false;
    }
    if (current_line_ > length_ || (current_line_ > 0 && bytes_[current_line_ - 1] != '\0')) {
        return false;
    }
    return std::memchr(bytes_.get() + current_line_, '\0', length_ - current_line_) == nullptr;
}

} // namespace sonavirex
