/*
 * Test helpers: an in-memory SettingsAccess that stores every value as text under "section/key",
 * and a peak signal-to-noise measure for comparing a decoded picture with the one that was
 * encoded.
 */
#pragma once

#include "video/common/settings_access.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace sonavirex::test {

// Settings held in a map, as the INI layer would hold them ("section/key").
class MapSettings final : public video::SettingsAccess {
public:
    int getInt(std::string_view section, std::string_view key, int fallback) override {
        auto it = values.find(name(section, key));
        // std::stoi throws when the stored text is not a number. std::stod in getReal behaves the
        // same way.
        return it == values.end() ? fallback : std::stoi(it->second);
    }
    void setInt(std::string_view section, std::string_view key, int value) override {
        values[name(section, key)] = std::to_string(value);
    }
    double getReal(std::string_view section, std::string_view key, double fallback) override {
        auto it = values.find(name(section, key));
        return it == values.end() ? fallback : std::stod(it->second);
    }
    void setReal(std::string_view section, std::string_view key, double value) override {
        char text[64];
        // %.9g keeps nine significant digits, so a double that needs more comes back rounded.
        std::snprintf(text, sizeof text, "%.9g", value);
        values[name(section, key)] = text;
    }
    std::string getText(std::string_view section, std::string_view key,
                        std::string_view fallback) override {
        auto it = values.find(name(section, key));
        return it == values.end() ? std::string(fallback) : it->second;
    }
    void setText(std::string_view section, std::string_view key, std::string_view value) override {
        values[name(section, key)] = std::string(value);
    }

    // For example, ("Video", "Rate") becomes "Video/Rate".
    static std::string name(std::string_view section, std::string_view key) {
        return std::string(section) + "/" + std::string(key);
    }

    std::map<std::string, std::string> values;
};

// Peak signal-to-noise ratio of two 8-bit pictures in dB (99 when equal).
inline double psnr(const uint8_t* a, const uint8_t* b, size_t bytes) {
    double sum = 0.0;
    for (size_t i = 0; i < bytes; ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    if (sum == 0.0) {
        return 99.0;
    }
    // For example, 3 bytes that each differ by 1 give sum = 3 and 10 × log10(65,025 × 3 / 3) ≈
    // 48.13 dB. Equal pictures skip the division by zero and return 99.
    return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(bytes) / sum);
}

} // namespace sonavirex::test
