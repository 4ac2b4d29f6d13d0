/*
 * Compares and searches byte strings without regard to case, folding only ASCII letters through
 * asciiUpper; the prefix test and the search both come down to the whole-text equalsIgnoringCase
 * on slices of equal length.
 */
#include "text_routines.h"

namespace sonavirex {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (asciiUpper(a[i]) != asciiUpper(b[i])) {
            return false;
        }
    }
    return true;
}

// substr clamps to each text's size, so "abc" and "ABD" match with length 2, while "ab" and "ABC"
// with length 5 compare "ab" with "ABC" and differ.
bool equalsIgnoringCase(std::string_view a, std::string_view b, size_t length) {
    return equalsIgnoringCase(a.substr(0, length), b.substr(0, length));
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

ptrdiff_t findIgnoringCase(std::string_view range, std::string_view needle) {
    if (range.empty() || needle.empty() || needle.size() > range.size()) {
        return -1;
    }
    const size_t last_start = range.size() - needle.size();
    for (size_t start = 0; start <= last_start; ++start) {
        if (equalsIgnoringCase(range.substr(start, needle.size()), needle)) {
            return static_cast<ptrdiff_t>(start);
        }
    }
    return -1;
}

} // namespace sonavirex
