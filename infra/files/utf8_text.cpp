/*
 * Reads UTF-8 one maximal part at a time through decodeUtf8, and each UTF-8 walker steps through
 * the text with it. isValidUtf8 stops at the first invalid part, while sanitizeUtf8 and
 * utf8ToUtf16 emit the part's code point, which is U+FFFD for an ill-formed part. utf16ToUtf8 goes
 * the other way: it joins surrogate pairs and encodes each code point with appendUtf8.
 */
#include "utf8_text.h"

namespace sonavirex {

namespace {

struct Decoded {
    char32_t code_point; // kReplacementCharacter for an ill-formed part
    size_t length;       // bytes consumed, at least 1
    bool valid;
};

// The valid range of the second byte depends on the first (this excludes
// overlong forms, surrogates and values above U+10FFFF); later bytes are
// always 80..BF.
Decoded decodeUtf8(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        return {lead, 1, true};
    }
    size_t trail_count = 0;
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
    char32_t value = 0;
    // C0 and C1 could only start overlong two-byte forms; they, F5..FF and stray continuation
    // bytes fall to the one-byte replacement below.
    if (lead >= 0xC2 && lead <= 0xDF) {
        trail_count = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trail_count = 2;
        value = lead & 0x0F;
        // After E0 the second byte starts at A0, so no overlong three-byte form passes; after ED
        // it stops at 9F, which keeps out the surrogates D800..DFFF.
        second_low = lead == 0xE0 ? 0xA0 : 0x80;
        second_high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trail_count = 3;
        value = lead & 0x07;
        // After F0 the second byte starts at 90, and after F4 it stops at 8F, so only
        // U+10000..U+10FFFF decode here.
        second_low = lead == 0xF0 ? 0x90 : 0x80;
        second_high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {kReplacementCharacter, 1, false};
    }
    size_t length = 1;
    for (size_t i = 0; i < trail_count; ++i) {
        const size_t position = at + length;
        const unsigned char low = i == 0 ? second_low : 0x80;
        const unsigned char high = i == 0 ? second_high : 0xBF;
        // A cut or wrong byte ends the part just before it, so that byte is read again as the
        // start of the next part: E2 82 41 gives one U+FFFD of length 2, then 'A'.
        if (position >= text.size() || byte(position) < low || byte(position) > high) {
            return {kReplacementCharacter, length, false};
        }
        // Each trail byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        value = (value << 6) | (byte(position) & 0x3F);
        ++length;
    }
    return {value, length, true};
}

// Gets only code points that decodeUtf8 or utf16ToUtf8 produce; U+20AC, for example, becomes E2 82
// AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool isHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

} // namespace

bool isValidUtf8(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const Decoded decoded = decodeUtf8(text, at);
        if (!decoded.valid) {
            return false;
        }
        at += decoded.length;
    }
    return true;
}

std::string sanitizeUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const Decoded decoded = decodeUtf8(text, at);
        appendUtf8(out, decoded.code_point);
        at += decoded.length;
    }
    return out;
}

std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // A UTF-16 string never has more units than the UTF-8 text has bytes.
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const Decoded decoded = decodeUtf8(text, at);
        const char32_t c = decoded.code_point;
        if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else {
            // Above U+FFFF the value minus 0x10000 splits into two ten-bit halves: U+1F600 gives
            // D83D DE00.
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
        at += decoded.length;
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (size_t at = 0; at < text.size(); ++at) {
        const char16_t c = text[at];
        // A high surrogate joins only a low one that follows at once; the extra increment then
        // skips the low unit.
        if (isHighSurrogate(c) && at + 1 < text.size() && isLowSurrogate(text[at + 1])) {
            const char32_t pair =
                0x10000 + ((char32_t{c} - 0xD800) << 10) + (char32_t{text[at + 1]} - 0xDC00);
            appendUtf8(out, pair);
            ++at;
        } else if (isHighSurrogate(c) || isLowSurrogate(c)) {
            appendUtf8(out, kReplacementCharacter);
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

} // namespace sonavirex
