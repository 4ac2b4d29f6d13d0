/*
 * Splits INI bytes into Line records (text, line end, kind, trimmed name) that serialize joins
 * back into the same bytes. Look-ups find a section by its first header and its keys by scanning
 * up to the next header. set and remove edit the vector and raise modified_, and insertLine first
 * gives the line before an insertion a line end. has_tail_ marks an unread final block and stops
 * set from adding lines.
 */
#include "ini_document.h"

#include "infra/files/text_routines.h"

namespace sonavirex {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool isQuote(char c) {
    return c == '"' || c == '\'';
}

bool isQuoted(std::string_view text) {
    // Both ends must hold the same quote character and the text needs two bytes, so a lone quote
    // is not taken as quoted.
    return text.size() >= 2 && isQuote(text.front()) && text.front() == text.back();
}

// Called only on Key lines, which hold an '='. One pair of quotes goes: a = "x" gives x, and
// a=""x"" gives "x".
std::string_view valueOf(std::string_view line) {
    const size_t equals = line.find('=');
    std::string_view value = trim(line.substr(equals + 1));
    if (isQuoted(value)) {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

// Built by appending: GCC 12 at -O3 takes `"[" + std::string(text)` for a
// copy that may overlap itself and warns (-Wrestrict) where nothing overlaps.
std::string enclosed(char open, std::string_view text, char close) {
    std::string result;
    result.reserve(text.size() + 2);
    result += open;
    result += text;
    result += close;
    return result;
}

std::string encodeValue(std::string_view value) {
    const bool needs_quotes =
        !value.empty() && (isBlank(value.front()) || isBlank(value.back()) || isQuoted(value));
    return needs_quotes ? enclosed('"', value, '"') : std::string(value);
}

std::string sectionHeader(std::string_view section) {
    return enclosed('[', section, ']');
}

bool hasLineBreakOrNul(std::string_view text) {
    // The explicit length 3 puts the NUL into the set; a plain literal would end just before it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

} // namespace

IniDocument::Line IniDocument::classify(std::string text, std::string end) {
    Line line;
    line.end = std::move(end);
    const std::string_view content = trim(text);
    // A line that starts with '[' is a header even if it holds '='. Without ']' the name runs to
    // the end of the line, and "[ Main ]" gives close 7 and the name "Main".
    if (!content.empty() && content.front() == '[') {
        line.kind = LineKind::Section;
        const size_t close = content.find(']');
        line.name = std::string(trim(content.substr(
            1, close == std::string_view::npos ? std::string_view::npos : close - 1)));
    } else if (!content.empty() && content.front() != ';' &&
               content.find('=') != std::string_view::npos) {
        const std::string_view key = trim(content.substr(0, content.find('=')));
        // A line such as "=x" has an empty key and stays Other: it is never found, but it is
        // written back.
        if (!key.empty()) {
            line.kind = LineKind::Key;
            line.name = std::string(key);
        }
    }
    line.text = std::move(text);
    return line;
}

IniDocument IniDocument::parse(std::string_view bytes) {
    IniDocument document;
    if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
        document.bom_ = std::string(kUtf8Bom);
        bytes.remove_prefix(kUtf8Bom.size());
    }
    bool line_end_seen = false;
    while (!bytes.empty()) {
        // Once kMaxLines lines are held, the remaining bytes become one Other line with an empty
        // end, which serialize writes back unchanged.
        if (document.lines_.size() == kMaxLines) {
            Line tail;
            tail.text = std::string(bytes);
            document.lines_.push_back(std::move(tail));
            document.has_tail_ = true;
            break;
        }
        const size_t newline = bytes.find('\n');
        std::string_view text = bytes.substr(0, newline);
        // One of the line ends below, copied into the line once (a std::string
        // re-assigned from them draws a false -Wmaybe-uninitialized from GCC 12 -O3).
        std::string_view end;
        if (newline != std::string_view::npos) {
            end = "\n";
            // Only a CR right before the LF counts as part of a CRLF; other CRs stay in the text.
            if (!text.empty() && text.back() == '\r') {
                text.remove_suffix(1);
                end = "\r\n";
            }
            // The first ended line alone sets the end used for new lines, so a file without any
            // line end keeps CRLF.
            if (!line_end_seen) {
                document.new_line_end_ = end;
                line_end_seen = true;
            }
            bytes.remove_prefix(newline + 1);
        } else {
            // A file cut after the CR of its last CRLF.
            if (!text.empty() && text.back() == '\r') {
                text.remove_suffix(1);
                end = "\r";
            }
            bytes = {};
        }
        document.lines_.push_back(classify(std::string(text), std::string(end)));
    }
    return document;
}

std::string IniDocument::serialize() const {
    std::string text = bom_;
    for (const Line& line : lines_) {
        text += line.text;
        text += line.end;
    }
    return text;
}

ptrdiff_t IniDocument::findSection(std::string_view section) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind == LineKind::Section && equalsIgnoringCase(lines_[i].name, section)) {
            return static_cast<ptrdiff_t>(i);
        }
    }
    return -1;
}

// Returns the index of the next header, or lines_.size() for the last section, so a later header
// with the same name also ends the section.
size_t IniDocument::sectionEnd(size_t header) const {
    size_t i = header + 1;
    while (i < lines_.size() && lines_[i].kind != LineKind::Section) {
        ++i;
    }
    return i;
}

ptrdiff_t IniDocument::findKey(size_t header, std::string_view key) const {
    const size_t end = sectionEnd(header);
    for (size_t i = header + 1; i < end; ++i) {
        if (lines_[i].kind == LineKind::Key && equalsIgnoringCase(lines_[i].name, key)) {
            return static_cast<ptrdiff_t>(i);
        }
    }
    return -1;
}

std::optional<std::string> IniDocument::find(std::string_view section, std::string_view key) const {
    const ptrdiff_t header = findSection(section);
    if (header < 0) {
        return std::nullopt;
    }
    const ptrdiff_t at = findKey(static_cast<size_t>(header), key);
    if (at < 0) {
        return std::nullopt;
    }
    return std::string(valueOf(lines_[static_cast<size_t>(at)].text));
}

bool IniDocument::hasSection(std::string_view section) const {
    return findSection(section) >= 0;
}

std::vector<std::string> IniDocument::keys(std::string_view section) const {
    std::vector<std::string> names;
    const ptrdiff_t header = findSection(section);
    if (header < 0) {
        return names;
    }
    const size_t end = sectionEnd(static_cast<size_t>(header));
    for (size_t i = static_cast<size_t>(header) + 1; i < end; ++i) {
        if (lines_[i].kind == LineKind::Key) {
            names.push_back(lines_[i].name);
        }
    }
    return names;
}

bool IniDocument::isStorableSection(std::string_view section) {
    // Trimming a padded name, or a ']' that closes the header early, would stop the name from
    // reading back as given.
    return !section.empty() && trim(section) == section && !hasLineBreakOrNul(section) &&
           section.find(']') == std::string_view::npos;
}

bool IniDocument::isStorableKey(std::string_view key) {
    // An '=' would split the key, and a leading '[' or ';' would make the line a header or a
    // comment.
    return !key.empty() && trim(key) == key && !hasLineBreakOrNul(key) &&
           key.find('=') == std::string_view::npos && key.front() != '[' && key.front() != ';';
}

bool IniDocument::isStorableValue(std::string_view value) {
    return !hasLineBreakOrNul(value);
}

void IniDocument::insertLine(size_t at, std::string text, LineKind kind, std::string name) {
    // The line before the new one must end, or the two would join.
    if (at > 0 && lines_[at - 1].end.empty()) {
        lines_[at - 1].end = new_line_end_;
    } else if (at > 0 && lines_[at - 1].end == "\r") {
        // Completing the cut CRLF keeps any further CR in the line's text.
        lines_[at - 1].end = "\r\n";
    }
    Line line;
    line.text = std::move(text);
    line.end = new_line_end_;
    line.kind = kind;
    line.name = std::move(name);
    lines_.insert(lines_.begin() + static_cast<ptrdiff_t>(at), std::move(line));
}

bool IniDocument::set(std::string_view section, std::string_view key, std::string_view value) {
    if (!isStorableSection(section) || !isStorableKey(key) || !isStorableValue(value)) {
        return false;
    }
    const std::string encoded = encodeValue(value);
    ptrdiff_t header = findSection(section);
    if (header < 0) {
        if (has_tail_) {
            return false;
        }
        // The new section goes at the end of the file; findKey and the scan below find no key in
        // it, so the key goes right after the header.
        insertLine(lines_.size(), sectionHeader(section), LineKind::Section, std::string(section));
        header = static_cast<ptrdiff_t>(lines_.size()) - 1;
    }
    const size_t header_index = static_cast<size_t>(header);
    const ptrdiff_t at = findKey(header_index, key);
    if (at >= 0) {
        Line& line = lines_[static_cast<size_t>(at)];
        // Compares the trimmed, unquoted old value with the new one byte for byte: a change of
        // letter case rewrites the line, while an equal value leaves the line and modified_
        // untouched.
        if (valueOf(line.text) == value) {
            return true;
        }
        // The line is rebuilt from the trimmed name, so blanks and quotes around the old value go:
        // " Key = old " becomes "Key=new".
        line.text = line.name + "=" + encoded;
        modified_ = true;
        return true;
    }
    if (has_tail_) {
        return false;
    }
    // After the section's last key, so trailing comments and blank lines
    // stay between this section and the next.
    size_t insert_at = header_index + 1;
    const size_t end = sectionEnd(header_index);
    // With the header at 3, keys at 4 and 6, a comment at 7 and the next header at 8, the new key
    // goes in at 7, above the comment.
    for (size_t i = header_index + 1; i < end; ++i) {
        if (lines_[i].kind == LineKind::Key) {
            insert_at = i + 1;
        }
    }
    insertLine(insert_at, std::string(key) + "=" + encoded, LineKind::Key, std::string(key));
    modified_ = true;
    return true;
}

bool IniDocument::remove(std::string_view section, std::string_view key) {
    const ptrdiff_t header = findSection(section);
    if (header < 0) {
        return false;
    }
    const ptrdiff_t at = findKey(static_cast<size_t>(header), key);
    if (at < 0) {
        return false;
    }
    // Only the key line goes; the header stays even when the section is left empty.
    lines_.erase(lines_.begin() + at);
    modified_ = true;
    return true;
}

} // namespace sonavirex
