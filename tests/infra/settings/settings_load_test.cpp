/*
 * Checks how loadSettings turns stored INI text into setting values. The table test writes one key
 * into an empty document, loads it over defaultSettings and compares the value's text, so each row
 * pins one rule: a value kept, clamped, replaced, cleaned of characters or refused for length.
 * Other tests load an empty file, keys that override each other, a section that falls back to
 * another's values, and the name prefix filter on its own.
 */
#include "infra/ini/ini_file.h"
#include "infra/settings/settings_rules.h"
#include "infra/settings/settings_store.h"
#include "settings_test_support.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

// stored is the raw text written to the file; loaded is the value's text after loading, with
// doubles in six-decimal form.
struct LoadCase {
    const char* section;
    const char* key;
    std::string stored;
    std::string loaded;
};

// Each case stores one key in an otherwise empty file and loads it over the
// defaults.
const std::vector<LoadCase>& loadCases() {
    // Worked rows: "lots" reads as 0, which the rule that lifts 100 to 1024 lifts too; AVDelay[s]
    // accepts −0.2 but turns −0.25 and nan into 0; LevelCalibration[dB] stops at 60 and −60; a
    // NamePrefix loses quotes, spaces and :*|/\%,<>? and is cut to 62 characters; RecordFolder
    // takes a 275-character path but not 276, and a refused folder reads as "<records>", the
    // records folder given to defaultSettings; a 260-character RecentFiles path is emptied.
    static const std::vector<LoadCase> cases = {
        // Numbers: C-locale text, tolerant prefix, non-numeric reads as 0.
        {"Settings", "MinDiskSpace[MB]", "2048", "2048"},
        {"Settings", "MinDiskSpace[MB]", "100", "1024"},
        {"Settings", "MinDiskSpace[MB]", "lots", "1024"},
        {"Settings", "AutoPlayAdj", "0", "0"},
        {"Settings", "BtnZoom", "7", "1"},
        {"Settings", "BtnZoom", "yes", "0"},
        {"Settings", "AVDelay[s]", "-0.25", "0.000000"},
        {"Settings", "AVDelay[s]", "-0.2", "-0.200000"},
        {"Settings", "AVDelay[s]", "0.15abc", "0.150000"},
        {"Settings", "AVDelay[s]", "nan", "0.000000"},
        {"Settings", "MPRR", "40", "40"},
        {"Settings", "MPRR", "17", "25"},
        {"Settings", "MPRR", "0", "25"},
        {"Settings", "MPRR", "55", "25"},
        {"Settings", "RecMicBoost", "20", "16"},
        {"Settings", "RecMicBoost", "1", "0"},
        {"Settings", "RecMicBoost", "5", "5"},
        {"Settings", "BaseUnits", "1", "1"},
        {"Settings", "BaseUnits", "2", "0"},
        {"Settings", "NamePrefix", "A:B*C", "ABC"},
        {"Settings", "NamePrefix", "\"A|B/C\\D %E,F<G>H?I\"", "ABCDEFGHI"},
        {"Settings", "NamePrefix", std::string(80, 'N'), std::string(62, 'N')},
        {"Settings", "MaxRecordDuration[sec]", "100", "300.000000"},
        {"Settings", "MaxRecordDuration[sec]", "90000", "0.000000"},
        {"Settings", "MaxRecordDuration[sec]", "0", "0.000000"},
        {"Settings", "MaxRecordDuration[sec]", "-1", "0.000000"},
        {"Settings", "MaxRecordDuration[sec]", "7200", "7200.000000"},
        {"Settings", "Weighting", "2", "2"},
        {"Settings", "Weighting", "3", "1"},
        {"Settings", "Weighting", "-1", "1"},
        {"Settings", "Weighting[s]", "3.0", "3.000000"},
        {"Settings", "Weighting[s]", "5", "3.000000"},
        {"Settings", "Weighting[s]", "0.01", "0.035000"},
        {"Settings", "LevelCalibration[dB]", "-19.25", "-19.250000"},
        {"Settings", "LevelCalibration[dB]", "200", "60.000000"},
        {"Settings", "LevelCalibration[dB]", "-75", "-60.000000"},
        {"Settings", "LevelCalibration[dB]", "nan", "0.000000"},
        {"Settings", "PlayFolder", "/data/play", "/data/play"},
        {"Settings", "PlayFolder", "/" + std::string(260, 'p'), "<records>"},
        {"Settings", "RecordFolder", "/" + std::string(274, 'r'), "/" + std::string(274, 'r')},
        {"Settings", "RecordFolder", "/" + std::string(275, 'r'), "<records>"},
        {"Settings", "AdMd", "5046", "5046"},
        {"Settings", "FS1", "0", "0"},
        {"MATH", "Devices[OpenCL]", "255", "14"},
        {"MATH", "MaxThreads", "100", "100"}, // the engine limits it
        {"MATH", "MaxThreads", "-3", "-3"},
        {"OpenCL", "DevTypeID", "1", "4"},
        {"OpenCL", "DevID", "-2", "0"},
        {"BF.Offline", "HiResMode", "3", "3"}, // the engine decides
        {"BF.Offline", "FRS", "12345", "12345"},
        {"BEAMFORM", "SizeX", "300", "300"},
        {"BEAMFORM", "Transparency", "10", "25"},
        {"BEAMFORM", "Transparency", "300", "255"},
        {"BEAMFORM", "Transparency", "200", "200"},
        {"METEO", "T[C]", "25.5", "25.500000"},
        {"METEO", "T[C]", "90", "20.000000"},
        {"METEO", "P[kPa]", "0", "101.325000"},
        {"METEO", "Rh[pct]", "150", "100.000000"},
        {"METEO", "TUnits", "70", "67"},
        {"METEO", "PUnits", "4", "4"},
        {"METEO", "PUnits", "9", "2"},
        {"ScreenRecorder", "FPS[Hz]", "0", "0"},
        {"ScreenRecorder", "FPS[Hz]", "5", "15"},
        {"ScreenRecorder", "FPS[Hz]", "60", "30"},
        {"ScreenRecorder", "FPS[Hz]", "-4", "30"},
        {"ScreenRecorder", "RecWindow", "6", "2"},
        {"ScreenRecorder", "RecWindow", "-1", "1"},
        {"ScreenRecorder", "PostprocessAction", "-6", "0"},
        {"ScreenRecorder", "VideoQuality", "9", "1"},
        {"ScreenRecorder", "SoundDelay[ms]", "180", "180"},
        {"ScreenRecorder", "SoundDelay[ms]", "-5", "0"},
        {"ScreenRecorder", "SoundDelay[ms]", "5000", "0"},
        {"Browser", "ThumbnailSize", "4", "1"},
        {"Browser", "ThumbnailSize", "3", "3"},
        {"Browser", "SortType", "0", "2"},
        {"Browser", "SortType", "3", "3"},
        {"VIDEO", "SizeX", "0", "1920"},
        {"VIDEO", "SizeX", "1280", "1280"},
        {"VIDEO", "FrameRate", "0", "30"},
        {"VIDEO", "VRM", "7", "1"},
        {"VIDEO", "FBS", "0", "1.160000"},
        {"VIDEO", "FBS", "-2", "1.160000"},
        {"VIDEO", "VOY", "-0.5", "-0.500000"},
        {"VIDEO", "VideoQuality", "-1", "2"},
        {"VIDEO", "Vd", "1", "1"},
        {"VIDEO.Decoder", "ThreadType", "3", "0"},
        {"VIDEO.Decoder", "HWAccel", "-1", "0"},
        {"WinSysTimer", "Res[ns]", "50", "100"},
        {"WinSysTimer", "Res[ns]", "0", "0"},
        {"WinSysTimer", "Res[ns]", "9000", "5000"},
        {"RecentFiles", "File3", "/p/a.SXProj", "/p/a.SXProj"},
        {"RecentFiles", "File32", "/" + std::string(259, 'f'), ""},
    };
    return cases;
}

TEST(SettingsLoad, EveryKeyFollowsItsLoadRule) {
    // Each case gets a fresh empty document and fresh defaults, so no stored key leaks into the
    // next case.
    for (const LoadCase& c : loadCases()) {
        IniDocument document = IniDocument::parse("");
        ASSERT_TRUE(document.set(c.section, c.key, c.stored)) << c.key;
        SettingsValues values = defaultSettings("<records>", "<exports>");
        loadSettings(document, values);
        EXPECT_EQ(test::settingText(values, c.section, c.key), c.loaded)
            << "[" << c.section << "] " << c.key << "=" << c.stored;
    }
}

TEST(SettingsLoad, AnEmptyFileGivesTheDefaults) {
    SettingsValues values = defaultSettings("/r", "/e");
    loadSettings(IniDocument::parse(""), values);
    const SettingsValues defaults = defaultSettings("/r", "/e");
    // Every key's field text must equal the text a second, untouched set of defaults gives for the
    // same key.
    test::visitAllKeys(values, [&](std::string_view s, std::string_view k, auto& field, KeySpec) {
        EXPECT_EQ(test::fieldText(field), test::settingText(defaults, s, k)) << s << "/" << k;
    });
    // An empty file sets first_start, and the play and export folders come from defaultSettings's
    // arguments.
    EXPECT_TRUE(values.first_start);
    EXPECT_EQ(values.play_folder, "/r");
    EXPECT_EQ(values.export_folder, "/e");
}

TEST(SettingsLoad, CudaWinsOverOpenClAndVldOverVd) {
    // Plain SettingsValues instead of defaultSettings: only the keys in the text matter here.
    SettingsValues values;
    // Both OpenCL and Cuda are on, and Vd=1 comes with Vld=0: Cuda clears OpenCL, and Vld decides
    // video_valid.
    loadSettings(IniDocument::parse("[MATH]\nOpenCL=1\nCuda=1\n[VIDEO]\nVd=1\nVld=0\n"), values);
    EXPECT_TRUE(values.use_cuda);
    EXPECT_FALSE(values.use_opencl);
    EXPECT_FALSE(values.video_valid);
}

TEST(SettingsLoad, RealTimeSectionDefaultsToTheOfflineValues) {
    SettingsValues values;
    // The RealTime section has no SR[sps] and takes the Offline 96000, while its own FRS=2048 wins
    // and the Offline frame size keeps 8192.
    loadSettings(IniDocument::parse("[BF.Offline]\nSR[sps]=96000\nFRS=8192\n"
                                    "[BF.RealTime]\nFRS=2048\n"),
                 values);
    EXPECT_EQ(values.realtime_sample_rate, 96000);
    EXPECT_EQ(values.realtime_frame_size, 2048);
    EXPECT_EQ(values.offline_frame_size, 8192);
}

TEST(SettingsLoad, NamePrefixFilterKeepsOtherCharacters) {
    // Bytes above 0x7F, digits, '-' and '_' pass through; a space, a tab and the control bytes
    // 0x01 and 0x7F are dropped, leaving "A".
    EXPECT_EQ(filterNamePrefix("Hall-2_\xC3\xA9t\xC3\xA9"), "Hall-2_\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(filterNamePrefix(" \t\x01"
                               "A\x7F"),
              "A");
}

} // namespace
} // namespace sonavirex
