#pragma once

#include <string>
#include <string_view>

namespace sonavirex::video {

// What the video classes need of the settings store: typed reads with a
// default and writes, by section and key. The application wires the INI
// layer to it; tests use a map.
class SettingsAccess {
public:
    virtual ~SettingsAccess() = default;
    virtual int getInt(std::string_view section, std::string_view key, int fallback) = 0;
    virtual void setInt(std::string_view section, std::string_view key, int value) = 0;
    virtual double getReal(std::string_view section, std::string_view key, double fallback) = 0;
    virtual void setReal(std::string_view section, std::string_view key, double value) = 0;
    virtual std::string getText(std::string_view section, std::string_view key,
                                std::string_view fallback) = 0;
    virtual void setText(std::string_view section, std::string_view key,
                         std::string_view value) = 0;
};

} // namespace sonavirex::video
