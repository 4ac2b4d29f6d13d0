// The INI parser on arbitrary bytes: it must never crash, must give back an
// untouched file byte for byte, and a value it stores must read back as set
// while every other key keeps its value. The settings are loaded from the
// same bytes as the program loads its settings file: every key that sizes
// something ends inside its limits.
#include "app/engine_settings_rules.h"
#include "array/settings/settings_tables.h"
#include "infra/ini/ini_document.h"
#include "infra/ini/ini_number.h"
#include "infra/settings/settings_store.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

template <typename List, typename T>
bool listed(const List& list, T value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

void loadSettingsFrom(const sonavirex::IniDocument& document) {
    using namespace sonavirex;
    SettingsValues v = defaultSettings("/records", "/exports");
    loadSettings(document, v);
    app::applyEngineRules(v, false);
    const bool sized = listed(array::gridSizes(), array::GridSize{v.grid_size_x, v.grid_size_y}) &&
                       listed(array::frameSizes(), v.realtime_frame_size) &&
                       listed(array::frameSizes(), v.offline_frame_size) &&
                       listed(array::overlapDivisors(), v.realtime_overlap_divisor) &&
                       listed(array::sampleRates(), v.realtime_sample_rate) && v.max_threads >= 0 &&
                       v.max_threads <= 64 && v.decoder_threads >= 1 && v.decoder_threads <= 64 &&
                       v.video_size_x >= 1 && v.video_size_x <= 16384 && v.video_size_y >= 1 &&
                       v.video_size_y <= 16384 && v.name_prefix.size() < 63 &&
                       std::isfinite(v.video_offset_x) && std::isfinite(v.level_calibration_db) &&
                       std::isfinite(v.realtime_distance_m) && v.level_time_weighting_s >= 0.035;
    if (!sized) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sonavirex;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    IniDocument document = IniDocument::parse(bytes);
    loadSettingsFrom(document);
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
