#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sonavirex {

// The text of an INI file, kept line by line so that a rewrite changes only
// what was set: comments, blank lines, unknown keys, their order, the line
// ends and a byte-order mark all survive.
//
// Reading follows the private-profile rules that existing files rely on:
//   - section and key names match without regard to ASCII letter case;
//   - blanks around names and values are trimmed;
//   - one pair of surrounding quotes ("..." or '...') is removed from a value;
//   - ';' inside a value is part of it (only a line starting with ';' is a
//     comment);
//   - of duplicate keys in a section, and of duplicate sections, the first
//     wins (keys of a later duplicate section are never seen);
//   - LF or CRLF line ends and a UTF-8 byte-order mark are read.
// Writing:
//   - a changed value is rewritten in place as "<key>=<value>", keeping the
//     key's spelling from the file; an unchanged value leaves the line as is;
//   - a new key goes after the last key of its section, a new section at the
//     end of the file;
//   - new lines take the file's line end (that of its first line), CRLF for a
//     new file;
//   - a value that reading would alter (blanks at either end, or surrounding
//     quotes) is written inside double quotes so that it reads back exactly.
// Names and values that cannot be stored on one line are refused: line
// breaks and NUL anywhere, ']' in a section name, '=' in a key, blanks at
// either end of a name, a key starting with '[' or ';', empty names.
//
// Only the first kMaxLines lines are read as lines; what follows is kept as
// one opaque piece of text, written back as it was and never searched. Each
// line costs far more than its bytes, so a file of millions of empty lines
// would otherwise cost gigabytes and every look-up a walk through all of
// them. Such a file takes new values for the keys it shows, but no new key
// or section: a line added would push another out of what is read.
class IniDocument {
public:
    static constexpr size_t kMaxLines = 65536;

    static IniDocument parse(std::string_view bytes);

    std::string serialize() const;

    // The value of the first matching key of the first matching section,
    // trimmed and unquoted; nullopt when there is none.
    std::optional<std::string> find(std::string_view section, std::string_view key) const;

    bool hasSection(std::string_view section) const;

    // Every key of the first matching section, in file order and spelling.
    std::vector<std::string> keys(std::string_view section) const;

    // False (and nothing changed) when the name or value is refused.
    bool set(std::string_view section, std::string_view key, std::string_view value);

    // Removes the first matching key line; true when one was removed.
    bool remove(std::string_view section, std::string_view key);

    // Whether set or remove changed the text since parse.
    bool modified() const { return modified_; }

    static bool isStorableSection(std::string_view section);
    static bool isStorableKey(std::string_view key);
    static bool isStorableValue(std::string_view value);

private:
    enum class LineKind { Other, Section, Key };
    struct Line {
        std::string text; // without its line end
        std::string end;  // "\r\n", "\n"; for the last line also "\r" or ""
        LineKind kind = LineKind::Other;
        std::string name; // section or key name, trimmed
    };

    static Line classify(std::string text, std::string end);
    // Index of the first header of that section, or -1.
    ptrdiff_t findSection(std::string_view section) const;
    // Index of the key line inside the section starting at header, or -1.
    ptrdiff_t findKey(size_t header, std::string_view key) const;
    size_t sectionEnd(size_t header) const;
    void insertLine(size_t at, std::string text, LineKind kind, std::string name);

    std::string bom_;
    std::string new_line_end_ = "\r\n";
    std::vector<Line> lines_;
    bool has_tail_ = false; // the last line is the unread rest of a long file
    bool modified_ = false;
};

} // namespace sonavirex
