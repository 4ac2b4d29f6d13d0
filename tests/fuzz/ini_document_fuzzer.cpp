// The INI parser on arbitrary bytes: it must never crash, must give back an
// untouched file byte for byte, and a value it stores must read back as set
// while every other key keeps its value.
#include "infra/ini/ini_document.h"
#include "infra/ini/ini_number.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sonavirex;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    IniDocument document = IniDocument::parse(bytes);
    if (document.serialize() != bytes) {
        std::abort();
    }
    if (!std::isfinite(parseIniReal(bytes))) {
        std::abort();
    }
    (void)parseIniInt64(bytes);

    // Use the first line's text as a section, key and value to set.
    const std::string_view first = bytes.substr(0, bytes.find('\n'));
    const std::string name(first.substr(0, 24));
    const std::string before_other = document.find("Settings", "Other").value_or("<none>");
    if (document.set(name, name, first)) {
        const IniDocument reread = IniDocument::parse(document.serialize());
        if (reread.find(name, name) != std::string(first)) {
            std::abort();
        }
        if (name != "Settings" && name != "Other" &&
            reread.find("Settings", "Other").value_or("<none>") != before_other) {
            std::abort();
        }
    }
    (void)document.remove(name, name);
    return 0;
}
