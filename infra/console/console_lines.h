#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

namespace sonavirex {

// One line of a console text: where it starts and its bytes (no terminator).
struct ConsoleLine {
    size_t offset = 0;
    std::string_view text;

    bool operator==(const ConsoleLine&) const = default;
};

// The lines of a console text from a line start to the end, for painting:
// `for (const ConsoleLine& line : text.lines(first_visible))`. A view into the
// text: valid until the next append or clear.
class ConsoleLines {
public:
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ConsoleLine;
        using difference_type = std::ptrdiff_t;
        using pointer = const ConsoleLine*;
        using reference = const ConsoleLine&;

        Iterator() = default;
        Iterator(std::string_view text, size_t offset) : text_(text) { load(offset); }

        reference operator*() const { return line_; }
        pointer operator->() const { return &line_; }
        Iterator& operator++() {
            load(next_);
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator& other) const { return line_.offset == other.line_.offset; }

    private:
        void load(size_t offset) {
            line_.offset = offset < text_.size() ? offset : text_.size();
            const size_t end = text_.find('\0', line_.offset);
            const size_t stop = end == std::string_view::npos ? text_.size() : end;
            line_.text = text_.substr(line_.offset, stop - line_.offset);
            next_ = end == std::string_view::npos ? text_.size() : end + 1;
        }

        std::string_view text_;
        ConsoleLine line_;
        size_t next_ = 0;
    };

    // `first` must be a line start (or the text's length for an empty range).
    ConsoleLines(std::string_view text, size_t first) : text_(text), first_(first) {}

    Iterator begin() const { return Iterator(text_, first_); }
    Iterator end() const { return Iterator(text_, text_.size()); }

private:
    std::string_view text_;
    size_t first_;
};

} // namespace sonavirex
