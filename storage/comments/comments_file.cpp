/*
 * Encodes comments as UTF-16LE text of tagged blocks and decodes such text back. Each comment
 * becomes a SUB block holding TIME, an optional DUR, POSX, POSY, MODE and TEXT fields, each
 * written as [NAME∫]value[/NAME∫], and guardText keeps a comment's own text from forming such a
 * tag. decodeCommentsFile checks the mark, then reads block after block with field and the number
 * readers, stopping at the first block it cannot read. normalizeCommentText gives the text form
 * the store keeps for added or changed comments.
 */
#include "storage/comments/comments_file.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace sonavirex::storage {
namespace {

constexpr char16_t kMark = 0xFEFF;
constexpr char16_t kIntegral = 0x222B;
// Written after every U+222B of a comment's text, so the text can never
// form a tag; dropped again when read.
constexpr char16_t kTagBreak = 0x200B;

std::u16string ascii(std::string_view text) {
    std::u16string out;
    for (const char c : text) {
        // Each byte maps to the code unit of equal value, so only ASCII input keeps its meaning.
        out += static_cast<char16_t>(static_cast<unsigned char>(c));
    }
    return out;
}

// "[NAME∫]" or "[/NAME∫]".
std::u16string tag(std::string_view name, bool closing = false) {
    std::u16string out = closing ? u"[/" : u"[";
    out += ascii(name);
    out += kIntegral;
    out += u']';
    return out;
}

std::u16string guardText(const std::u16string& text) {
    std::u16string out;
    for (const char16_t c : text) {
        out += c;
        // Text holding "[/TEXT∫]" is written as "[/TEXT∫" U+200B "]", which field no longer
        // matches as a closing tag.
        if (c == kIntegral) {
            out += kTagBreak;
        }
    }
    return out;
}

std::u16string unguardText(std::u16string_view text) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        // Only a U+200B right after U+222B is dropped, so text that itself held U+222B followed by
        // U+200B is written with two and read back unchanged.
        if (text[i] == kIntegral && i + 1 < text.size() && text[i + 1] == kTagBreak) {
            ++i;
        }
    }
    return out;
}

std::u16string fixed6(float value) {
    char buffer[64];
    // Six fixed decimals, so 0.5 becomes "0.500000".
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, double(value), std::chars_format::fixed, 6);
    return ascii(std::string_view(buffer, size_t(result.ptr - buffer)));
}

// The text between a tag and its closing tag inside a block; false when
// either is missing.
bool field(std::u16string_view block, std::string_view name, std::u16string_view& value) {
    const std::u16string open = tag(name);
    const std::u16string close = tag(name, true);
    // Only the first opening tag counts; the closing tag is looked for after it.
    const size_t begin = block.find(open);
    if (begin == std::u16string_view::npos) {
        return false;
    }
    const size_t from = begin + open.size();
    const size_t end = block.find(close, from);
    if (end == std::u16string_view::npos) {
        return false;
    }
    value = block.substr(from, end - from);
    return true;
}

std::string narrow(std::u16string_view text) {
    std::string out;
    for (const char16_t c : text) {
        // Non-ASCII units become '?', which none of the number readers accepts.
        out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return out;
}

// Leading digits (an optional "ms" and line end after them is allowed).
bool readUnsigned32(std::u16string_view text, uint32_t& value) {
    const std::string digits = narrow(text);
    uint64_t parsed = 0;
    // Parsing into 64 bits lets values above 0xFFFFFFFF be refused by the check below; from_chars
    // accepts no sign or leading spaces.
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
    if (result.ec != std::errc() || parsed > 0xFFFFFFFFull) {
        return false;
    }
    const std::string_view rest(result.ptr, size_t(digits.data() + digits.size() - result.ptr));
    // The endings allowed include "ms\n", the form encodeCommentsFile writes for DUR.
    if (!(rest.empty() || rest == "ms" || rest == "ms\n" || rest == "ms\r\n")) {
        return false;
    }
    value = static_cast<uint32_t>(parsed);
    return true;
}

bool readPosition(std::u16string_view text, float& value) {
    const std::string digits = narrow(text);
    double parsed = 0.0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
    // The whole text must be one finite number within ±3.0.
    if (result.ec != std::errc() || result.ptr != digits.data() + digits.size() ||
        !std::isfinite(parsed) || std::fabs(parsed) > 3.0) {
        return false;
    }
    value = static_cast<float>(parsed);
    return true;
}

bool readMode(std::u16string_view text, int& value) {
    const std::string digits = narrow(text);
    int parsed = -1;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
    // Valid modes run from 0 to kCommentModes - 1, and the whole text must be the number.
    if (result.ec != std::errc() || result.ptr != digits.data() + digits.size() || parsed < 0 ||
        parsed >= kCommentModes) {
        return false;
    }
    value = parsed;
    return true;
}

} // namespace

std::u16string normalizeCommentText(std::u16string_view text) {
    std::u16string lines;
    for (const char16_t c : text) {
        // Every \r is dropped and every \n becomes \r\n, so "\r\n" and "\n" both end as "\r\n" and
        // a lone "\r" disappears.
        if (c == u'\r') {
            continue;
        }
        if (c == u'\n') {
            lines += u"\r\n";
        } else {
            lines += c;
        }
    }
    size_t first = 0;
    // Units below 32 at either end are trimmed, tabs and line breaks included, so "\r\nHi\r\n"
    // becomes "Hi".
    while (first < lines.size() && lines[first] < 32) {
        ++first;
    }
    size_t last = lines.size();
    while (last > first && lines[last - 1] < 32) {
        --last;
    }
    std::u16string out = lines.substr(first, last - first);
    if (out.size() > kMaxCommentChars) {
        size_t cut = kMaxCommentChars;
        // A cut at kMaxCommentChars may leave a trailing \r or high surrogate; stepping back one
        // keeps both pairs whole, then trailing controls are trimmed again.
        if (out[cut - 1] == u'\r' || (out[cut - 1] >= 0xD800 && out[cut - 1] <= 0xDBFF)) {
            --cut; // never half a line break or half a surrogate pair
        }
        out.resize(cut);
        while (!out.empty() && out.back() < 32) {
            out.pop_back();
        }
    }
    return out;
}

std::vector<uint8_t> encodeCommentsFile(const std::vector<CommentItem>& comments) {
    std::u16string text;
    // The text starts with U+FEFF and a header line; blocks are numbered from 1, and decoding
    // never reads those numbers.
    text += kMark;
    text += u" {Sonavirex Comments} \r\n";
    int number = 0;
    for (const CommentItem& c : comments) {
        text += u"#" + ascii(std::to_string(++number)) + u"\r\n";
        text += tag("SUB") + u"\r\n";
        text +=
            tag("TIME") + ascii(std::to_string(c.start_ms)) + u"ms" + tag("TIME", true) + u"\r\n";
        // Endless comments get no DUR field, so decoding leaves their duration at the value a new
        // CommentItem starts with.
        if (!c.endless()) {
            text += tag("DUR") + ascii(std::to_string(c.duration_ms)) + u"ms\n" + tag("DUR", true) +
                    u"\r\n";
        }
        text += tag("POSX") + fixed6(c.x) + tag("POSX", true) + u"\r\n";
        text += tag("POSY") + fixed6(c.y) + tag("POSY", true) + u"\r\n";
        text += tag("MODE") + ascii(std::to_string(c.mode)) + tag("MODE", true) + u"\r\n";
        text += tag("TEXT") + guardText(c.text) + tag("TEXT", true) + u"\r\n";
        text += tag("SUB", true) + u"\r\n\r\n";
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() * 2);
    // Each code unit is written low byte first.
    for (const char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return bytes;
}

CommentsParse decodeCommentsFile(const uint8_t* bytes, size_t size) {
    CommentsParse parse;
    std::u16string text;
    text.reserve(size / 2);
    // Bytes pair into little-endian code units; an odd last byte is ignored.
    for (size_t i = 0; i + 1 < size; i += 2) {
        text += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    }
    if (text.empty() || text.front() != kMark) {
        parse.stopped = "no byte-order mark";
        return parse;
    }
    const std::u16string open = tag("SUB");
    const std::u16string close = tag("SUB", true);
    uint32_t counter = 0;
    // The search starts after the mark; text outside SUB blocks, the header included, is skipped.
    size_t at = 1;
    // Any block that cannot be read ends decoding: the reason goes to stopped and the comments
    // before it are kept.
    for (;;) {
        const size_t begin = text.find(open, at);
        if (begin == std::u16string::npos) {
            break;
        }
        const size_t end = text.find(close, begin + open.size());
        if (end == std::u16string::npos) {
            parse.stopped = "a block without its end";
            break;
        }
        const std::u16string_view block(text.data() + begin + open.size(),
                                        end - begin - open.size());
        at = end + close.size();
        // An opening SUB tag inside the block means an earlier block lacked its end.
        if (block.find(open) != std::u16string_view::npos) {
            parse.stopped = "a block inside a block";
            break;
        }
        if (block.size() < 4) {
            parse.stopped = "a block shorter than 4 characters";
            break;
        }
        CommentItem item;
        std::u16string_view value;
        if (!field(block, "TIME", value) || !readUnsigned32(value, item.start_ms)) {
            parse.stopped = "TIME missing or not a 32-bit number of ms";
            break;
        }
        // DUR is optional; when present it must parse.
        if (field(block, "DUR", value) && !readUnsigned32(value, item.duration_ms)) {
            parse.stopped = "DUR not a 32-bit number of ms";
            break;
        }
        if (!field(block, "POSX", value) || !readPosition(value, item.x) ||
            !field(block, "POSY", value) || !readPosition(value, item.y)) {
            parse.stopped = "POSX or POSY missing, not a number or beyond 3.0";
            break;
        }
        if (!field(block, "MODE", value) || !readMode(value, item.mode)) {
            parse.stopped = "MODE missing or outside 0..4";
            break;
        }
        if (!field(block, "TEXT", value)) {
            parse.stopped = "TEXT missing";
            break;
        }
        item.text = unguardText(value);
        if (item.text.size() > kMaxCommentChars) {
            // Only the length is limited here; the text is not otherwise normalised.
            item.text.resize(kMaxCommentChars);
        }
        // Keys follow the same scheme as CommentStore::add, with the start time in the high 32
        // bits and the index among decoded comments in the low ones, so equal start times still
        // give distinct keys.
        item.key = (uint64_t(item.start_ms) << 32) + counter++;
        parse.comments.push_back(std::move(item));
    }
    return parse;
}

} // namespace sonavirex::storage
