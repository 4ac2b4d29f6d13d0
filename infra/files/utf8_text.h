#pragma once

#include <string>
#include <string_view>

namespace sonavirex {

// The program's texts are UTF-8; the user interface's are UTF-16. Invalid
// input is never dropped silently and never stops a conversion: each maximal
// ill-formed part (a stray byte, a cut sequence, an overlong form, an encoded
// surrogate, a value above U+10FFFF; in UTF-16 an unpaired surrogate) becomes
// one U+FFFD, as Unicode recommends.

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

bool isValidUtf8(std::string_view text);

// The text with every ill-formed part replaced by U+FFFD.
std::string sanitizeUtf8(std::string_view text);

std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);

} // namespace sonavirex
