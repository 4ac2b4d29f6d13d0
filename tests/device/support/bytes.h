/*
 * Helpers that turn hex text into bytes and bytes back into hex text, for writing test byte
 * sequences and for printing them.
 */
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace sonavirex::test {

// "10 00 01 00" -> {0x10, 0x00, 0x01, 0x00}
inline std::vector<uint8_t> hexBytes(const std::string& text) {
    std::vector<uint8_t> bytes;
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(token, nullptr, 16)));
    }
    return bytes;
}

// Prints each byte as two upper-case hex digits, high nibble first, separated by single spaces;
// for example {0x1A, 0x05} gives "1A 05".
inline std::string hexText(const uint8_t* data, size_t size) {
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        if (i != 0) {
            text += ' ';
        }
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

} // namespace sonavirex::test
