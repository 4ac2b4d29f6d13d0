/*
 * Loads and saves the settings record against an INI document. loadSettings walks the key table
 * with KeyLoader, fills the real-time engine fields from the offline ones before reading their own
 * section, then reads recent files and per-output sound delays and applies the load rules.
 * saveSettings walks the same table with KeySaver inside one editIniFile cycle. Because both
 * directions use the same visit functions, a key in the table is read and written alike.
 * checkSettingsFolders is a separate pass that replaces unusable folders with the records folder.
 */
#include "settings_store.h"

#include "infra/ini/ini_file.h"
#include "infra/ini/ini_number.h"
#include "infra/log/diagnostic_log.h"
#include "infra/settings/folder_write_test.h"
#include "infra/settings/settings_keys.h"
#include "infra/settings/settings_rules.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace sonavirex {

namespace {

// Visitor for the key table: each call overwrites the field only from a value found in the
// document, so the field's current content serves as the default.
class KeyLoader {
public:
    explicit KeyLoader(const IniDocument& document) : document_(document) {}

    template <typename T>
    void operator()(std::string_view section, std::string_view key, T& field, KeySpec spec) {
        if constexpr (std::is_same_v<T, bool>) {
            // The current value is passed as the fallback, so a missing key leaves the field
            // unchanged.
            field = iniBool(document_, section, key, field);
        } else if constexpr (std::is_same_v<T, int>) {
            field = iniInt(document_, section, key, field);
        } else if constexpr (std::is_same_v<T, double>) {
            field = iniReal(document_, section, key, field);
        } else {
            static_assert(std::is_same_v<T, std::string>);
            std::optional<std::string> text = document_.find(section, key);
            if (!text) {
                return;
            }
            // A path that would not fit is dropped whole rather than cut: with spec.size 260, a
            // 260-byte path is ignored and a 259-byte one kept.
            if (spec.path && text->size() >= spec.size) {
                log("Ignored [%.*s] %.*s: the path is longer than %zu bytes\n",
                    static_cast<int>(section.size()), section.data(), static_cast<int>(key.size()),
                    key.data(), spec.size - 1);
                return;
            }
            // Other strings are kept, handed to cutUtf8 with a limit of spec.size - 1 bytes.
            field = cutUtf8(*text, spec.size - 1);
        }
    }

private:
    const IniDocument& document_;
};

// Visitor that writes each field marked saved and keeps going after a failed write, so the other
// keys still reach the document.
class KeySaver {
public:
    explicit KeySaver(IniDocument& document) : document_(document) {}

    template <typename T>
    void operator()(std::string_view section, std::string_view key, const T& field, KeySpec spec) {
        if (!spec.saved) {
            return;
        }
        bool stored = false;
        if constexpr (std::is_same_v<T, bool>) {
            stored = iniSetBool(document_, section, key, field);
        } else if constexpr (std::is_same_v<T, int>) {
            stored = iniSetInt(document_, section, key, field);
        } else if constexpr (std::is_same_v<T, double>) {
            stored = iniSetReal(document_, section, key, field);
        } else {
            static_assert(std::is_same_v<T, std::string>);
            stored = document_.set(section, key, field);
        }
        if (!stored) {
            log("Can't store [%.*s] %.*s\r\n", static_cast<int>(section.size()), section.data(),
                static_cast<int>(key.size()), key.data());
            // Sticky: one failed key makes ok() false for the whole pass.
            ok_ = false;
        }
    }

    bool ok() const { return ok_; }

private:
    IniDocument& document_;
    bool ok_ = true;
};

// Each output's sound delay under its own name; values outside 0 .. 2000 ms
// are left out (the output then takes the common one).
constexpr const char* kOutputSoundDelaySection = "ScreenRecorder.SoundDelay";
constexpr int kMaxSoundDelay_ms = 2000;

void loadOutputSoundDelays(const IniDocument& document, SettingsValues& values) {
    // Clearing first drops entries of an earlier load; a key without text reads as -1, so it is
    // left out like any value outside 0 .. 2000, for example 2500.
    values.output_sound_delay_ms.clear();
    for (const std::string& output : document.keys(kOutputSoundDelaySection)) {
        const std::optional<std::string> text = document.find(kOutputSoundDelaySection, output);
        const int ms = text ? parseIniInt(*text) : -1;
        if (ms >= 0 && ms <= kMaxSoundDelay_ms) {
            values.output_sound_delay_ms[output] = ms;
        }
    }
}

bool saveOutputSoundDelays(IniDocument& document, const SettingsValues& values) {
    bool ok = true;
    for (const auto& [output, ms] : values.output_sound_delay_ms) {
        // The set call comes before the && so every delay is written even after an earlier one
        // failed; values are clamped, so 2500 is stored as "2000".
        ok = document.set(kOutputSoundDelaySection, output,
                          std::to_string(std::clamp(ms, 0, kMaxSoundDelay_ms))) &&
             ok;
    }
    return ok;
}

} // namespace

void loadSettings(const IniDocument& document, SettingsValues& values) {
    KeyLoader loader(document);
    visitSettingsKeys(values, loader);
    // Copied after the first pass, so a missing BF.RealTime key takes the loaded BF.Offline value
    // rather than the built-in default.
    values.realtime_sample_rate = values.offline_sample_rate;
    values.realtime_frame_size = values.offline_frame_size;
    values.realtime_overlap_divisor = values.offline_overlap_divisor;
    values.realtime_distance_m = values.offline_distance_m;
    visitRealTimeKeys(values, loader);
    visitRecentFiles(values, loader);
    loadOutputSoundDelays(document, values);
    // Reset after loading so the list is only saved again once something marks it changed.
    values.recent_files_changed = false;
    // Runs last so the limits see the final values of every section.
    applyLoadRules(values);
}

void checkSettingsFolders(SettingsValues& values, const std::string& records_folder) {
    if (!isExistingFolder(values.play_folder)) {
        values.play_folder = records_folder;
        log("New Play Folder: %s\n", values.play_folder.c_str());
    }
    // The play folder only has to exist; the record and export folders must pass the write test.
    if (!folderIsWritable(values.record_folder)) {
        values.record_folder = records_folder;
        log("New Record Folder: %s\n", values.record_folder.c_str());
    }
    if (!folderIsWritable(values.export_folder)) {
        values.export_folder = records_folder;
        log("New Export Folder: %s\n", values.export_folder.c_str());
    }
}

bool saveSettings(const std::string& ini_path, const SettingsValues& values) {
    // A copy, so "FS1" is saved as 0 without changing the caller's values.
    SettingsValues stored = values;
    stored.first_start = false;
    bool keys_ok = true;
    const bool written = editIniFile(ini_path, [&](IniDocument& document) {
        KeySaver saver(document);
        visitSettingsKeys(stored, saver);
        visitRealTimeKeys(stored, saver);
        if (stored.recent_files_changed) {
            visitRecentFiles(stored, saver);
        }
        keys_ok = saveOutputSoundDelays(document, stored) && saver.ok();
        // Returning true commits the edit even when some keys failed; those failures reach the
        // caller through keys_ok.
        return true; // what could be stored is stored
    });
    if (!written) {
        log("Can't save settings to '%s'\r\n", ini_path.c_str());
    }
    // True only when the file was written and every key and delay was stored.
    return written && keys_ok;
}

} // namespace sonavirex
