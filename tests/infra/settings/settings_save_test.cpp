/*
 * Checks saving settings and the file and folder checks around it. The round trip builds a file
 * that moves every saved key off its default, loads it, saves it and loads the saved file into
 * values with other defaults, so each saved key must come back exactly; it runs again under a
 * comma-decimal locale. Other tests cover keeping unknown content and leaving unsaved keys out,
 * per-output sound delays, the first-start flag, failed saves, folder fallbacks, write permission
 * on folders and the INI file, and the main INI in the configured folder.
 */
#include "infra/ini/ini_file.h"
#include "infra/settings/folder_write_test.h"
#include "infra/settings/settings_file.h"
#include "infra/settings/settings_store.h"
#include "settings_test_support.h"
#include "support/comma_locale.h"
#include "support/temp_folder.h"

#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

using test::readFileText;
using test::writeFileText;

// For every saved key, a stored text that survives the load rules and
// differs from the default, found by trying candidates; so the round trip
// below moves every key away from its default.
IniDocument nonDefaultFile() {
    const SettingsValues defaults = defaultSettings("/records", "/exports");
    IniDocument file = IniDocument::parse("");
    SettingsValues keys = defaults;
    test::visitAllKeys(
        keys, [&](std::string_view section, std::string_view key, auto& field, KeySpec spec) {
            // Keys that are never saved cannot round trip, so no value is sought for them.
            if (!spec.saved) {
                return;
            }
            using T = std::decay_t<decltype(field)>;
            std::vector<std::string> candidates;
            // Candidates are picked by field type at compile time; each string gets a path naming
            // its key, so no two string keys share a value.
            if constexpr (std::is_same_v<T, std::string>) {
                candidates = {"/custom/" + std::string(key)};
            } else if constexpr (std::is_same_v<T, double>) {
                candidates = {"0.15", "0.5", "2.5", "25.5", "60.0", "600.5", "-0.1"};
            } else {
                candidates = {"7", "2", "3", "1", "0", "45", "2048", "96000"};
            }
            // Candidates are tried in order, each alone in a fresh document over the defaults, and
            // the first that loads to different text is kept; a key no candidate moves, such as
            // TUnits that always loads as 67, is left out of the file.
            for (const std::string& candidate : candidates) {
                IniDocument one = IniDocument::parse("");
                one.set(section, key, candidate);
                SettingsValues loaded = defaults;
                loadSettings(one, loaded);
                if (test::settingText(loaded, section, key) !=
                    test::settingText(defaults, section, key)) {
                    file.set(section, key, candidate);
                    return;
                }
            }
        });
    return file;
}

// path_ is initialised from folder_, which works because folder_ is declared first.
class SettingsSave : public testing::Test {
protected:
    test::TempFolder folder_;
    const std::string path_ = folder_.file("Sonavirex.INI");
};

void expectRoundTrip(const std::string& path) {
    SettingsValues first = defaultSettings("/records", "/exports");
    loadSettings(nonDefaultFile(), first);
    // Without this flag the recent-files list is not written, as the test that keeps unknown
    // content shows.
    first.recent_files_changed = true;
    ASSERT_TRUE(saveSettings(path, first));

    // Different folders in the second defaults, so a folder matching the first must have come from
    // the file.
    SettingsValues second = defaultSettings("/elsewhere", "/elsewhere");
    loadSettings(readIniFile(path).document, second);
    size_t saved_keys = 0;
    size_t moved_keys = 0;
    const SettingsValues defaults = defaultSettings("/records", "/exports");
    test::visitAllKeys(
        first, [&](std::string_view section, std::string_view key, auto& field, KeySpec spec) {
            if (!spec.saved) {
                return;
            }
            ++saved_keys;
            const bool moved = test::fieldText(field) != test::settingText(defaults, section, key);
            // "TUnits" is always 67; "OpenCL" is cleared by the "Cuda" of the same file.
            EXPECT_TRUE(moved || key == "TUnits" || key == "OpenCL")
                << section << "/" << key << " kept its default";
            moved_keys += moved;
            // FS1 is expected back as 0 whatever the first load held.
            const std::string expected = key == "FS1" ? "0" : test::fieldText(field);
            EXPECT_EQ(test::settingText(second, section, key), expected) << section << "/" << key;
        });
    // Exactly two saved keys keep their defaults, TUnits and OpenCL; any other unmoved key is
    // named by the expectation above.
    EXPECT_EQ(moved_keys + 2, saved_keys);
}

TEST_F(SettingsSave, EverySavedKeyRoundTrips) {
    expectRoundTrip(path_);
}

TEST_F(SettingsSave, EverySavedKeyRoundTripsUnderACommaLocale) {
    // CommaLocale switches the process to a decimal comma while it lives; without one the test is
    // skipped.
    test::CommaLocale comma;
    if (!comma.ok()) {
        GTEST_SKIP() << "no comma-decimal locale could be made";
    }
    expectRoundTrip(path_);
    // Weighting[s] took 0.15, its first candidate off the 3.0 default, and the freshly written
    // file must hold it with a point and a CRLF ending.
    EXPECT_NE(readFileText(path_).find("Weighting[s]=0.150000\r\n"), std::string::npos);
}

TEST_F(SettingsSave, WritesOnlySavedKeysAndKeepsTheRest) {
    // A comment, an unknown key and a section the settings do not know, all in LF lines, which the
    // save must leave in place.
    writeFileText(path_, "; mine\n[Settings]\nAdMd=5046\nUnknown=kept\n[OpenCL(x)(1)(2)(3)(4)]\n"
                         "Kernel1=64\n");
    SettingsValues values = defaultSettings("/r", "/e");
    loadSettings(readIniFile(path_).document, values);
    values.max_video_x = 99; // read only: never written
    ASSERT_TRUE(saveSettings(path_, values));
    const std::string text = readFileText(path_);
    // The original text still opens the file byte for byte, and the added TUnits line follows the
    // file's LF endings.
    EXPECT_EQ(text.rfind("; mine\n[Settings]\nAdMd=5046\nUnknown=kept\n", 0), 0u) << text;
    EXPECT_NE(text.find("[OpenCL(x)(1)(2)(3)(4)]\nKernel1=64\n"), std::string::npos);
    EXPECT_EQ(text.find("MaxVideoX"), std::string::npos);
    EXPECT_EQ(text.find("RecentFiles"), std::string::npos); // unchanged list
    EXPECT_EQ(text.find("CameraControl"), std::string::npos);
    EXPECT_NE(text.find("\nTUnits=67\n"), std::string::npos);
}

TEST_F(SettingsSave, EachOutputsSoundDelayRoundTripsUnderItsName) {
    // Per-output delays sit in their own section keyed by output name; 2001 and −4 are dropped on
    // load.
    writeFileText(path_, "[ScreenRecorder]\nSoundDelay[ms]=90\n[ScreenRecorder.SoundDelay]\n"
                         "alsa_output.pci-0000_00_1f.3.analog-stereo=180\nhdmi=2001\n"
                         "usb=-4\nbluez=40\n");
    SettingsValues values = defaultSettings("/r", "/e");
    loadSettings(readIniFile(path_).document, values);
    EXPECT_EQ(values.screen_recorder_sound_delay_ms, 90);
    // Values out of range are left out: those outputs take the common one.
    const std::map<std::string, int> loaded{{"alsa_output.pci-0000_00_1f.3.analog-stereo", 180},
                                            {"bluez", 40}};
    EXPECT_EQ(values.output_sound_delay_ms, loaded);
    // A new output and a changed one must both reach the file and load back unchanged, while the
    // common delay stays 90.
    values.output_sound_delay_ms["micfeed"] = 1234;
    values.output_sound_delay_ms["bluez"] = 55;
    ASSERT_TRUE(saveSettings(path_, values));
    SettingsValues again = defaultSettings("/r", "/e");
    loadSettings(readIniFile(path_).document, again);
    EXPECT_EQ(again.output_sound_delay_ms, values.output_sound_delay_ms);
    EXPECT_EQ(again.screen_recorder_sound_delay_ms, 90);
}

TEST_F(SettingsSave, FirstStartFlagIsOneOnlyOnTheFirstRun) {
    // No file exists yet, so the load marks the first start; after one save each later load sees
    // it cleared, across two more runs.
    SettingsValues first_run;
    loadSettings(readIniFile(path_).document, first_run);
    EXPECT_TRUE(first_run.first_start);
    ASSERT_TRUE(saveSettings(path_, first_run));
    for (int run = 0; run < 2; ++run) {
        SettingsValues later;
        loadSettings(readIniFile(path_).document, later);
        EXPECT_FALSE(later.first_start);
        ASSERT_TRUE(saveSettings(path_, later));
    }
}

TEST_F(SettingsSave, ASaveIntoAMissingFolderReportsFailure) {
    // The save does not create the missing folder, so it reports failure.
    EXPECT_FALSE(saveSettings(folder_.file("gone/Sonavirex.INI"), SettingsValues()));
}

TEST_F(SettingsSave, FolderChecksFallBackToTheRecordsFolder) {
    const std::string records = folder_.file("Records");
    const std::string good = folder_.file("Good");
    const std::string file = folder_.file("plain-file");
    ::mkdir(records.c_str(), 0755);
    ::mkdir(good.c_str(), 0755);
    writeFileText(file, "x");

    SettingsValues values;
    values.play_folder = good;
    values.record_folder = good;
    values.export_folder = good;
    // A writable folder is kept for all three, and the write test leaves no entry behind.
    checkSettingsFolders(values, records);
    EXPECT_EQ(values.play_folder, good);
    EXPECT_EQ(values.record_folder, good);
    EXPECT_EQ(values.export_folder, good);
    EXPECT_EQ(test::folderEntriesCount(good), 0u); // the write test cleans up

    // A missing folder, a plain file and an empty path each fall back to the records folder passed
    // in.
    values.play_folder = folder_.file("missing");
    values.record_folder = file;
    values.export_folder = "";
    checkSettingsFolders(values, records);
    EXPECT_EQ(values.play_folder, records);
    EXPECT_EQ(values.record_folder, records);
    EXPECT_EQ(values.export_folder, records);
}

TEST_F(SettingsSave, AReadOnlyFolderFailsTheWriteTest) {
    // Root ignores the missing write bit, so the check could not fail.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders";
    }
    const std::string locked = folder_.file("locked");
    ::mkdir(locked.c_str(), 0555);
    EXPECT_FALSE(folderIsWritable(locked));
    ::chmod(locked.c_str(), 0755);
}

TEST_F(SettingsSave, AReadOnlyIniFileGetsItsWritePermissionBack) {
    const std::string config = folder_.file("config");
    ::mkdir(config.c_str(), 0700);
    const std::string ini = config + "/Sonavirex.INI";
    writeFileText(ini, "[Settings]\nMPRR=30\n");
    ::chmod(ini.c_str(), 0444);
    bool writable = false;
    EXPECT_EQ(resolveIniPath(config, folder_.file("data"), &writable), ini);
    EXPECT_TRUE(writable);
    struct stat info {};
    ASSERT_EQ(::stat(ini.c_str(), &info), 0);
    EXPECT_NE(info.st_mode & S_IWUSR, 0u);
    EXPECT_TRUE(iniWriteInt(ini, "Settings", "MPRR", 35));
    // A write then succeeds, and no file with the .WRTST suffix stays next to the INI.
    EXPECT_FALSE(test::fileExistsAt(ini + ".WRTST"));
}

TEST_F(SettingsSave, MainIniLivesInTheConfigFolder) {
    // The run must set SONAVIREX_CONFIG_DIR; the main INI resolves inside it, and this test writes
    // MPRR=45 into that file.
    const char* config = std::getenv("SONAVIREX_CONFIG_DIR");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(mainIniPath(), std::string(config) + "/Sonavirex.INI");
    EXPECT_TRUE(mainIniWritable());
    EXPECT_TRUE(settingsSetInt("MPRR", 45));
    EXPECT_EQ(settingsGetInt("MPRR", 0), 45);
    std::string text;
    // A key absent from the file makes the read return false.
    EXPECT_FALSE(settingsGetString("Explorer", "OpenProject", text, 292, ""));
}

} // namespace
} // namespace sonavirex
