/*
 * Checks that settings read from INI text and then passed through the engine rules come out as
 * values the engine can use. Each test starts from the defaults, overlays the parsed keys, applies
 * the rules for one channel family, and compares the resulting fields. Stored values the rules
 * reject are expected to be replaced, not kept.
 */
#include "app/engine_settings_rules.h"
#include "engine/settings/settings_rules.h"
#include "infra/ini/ini_document.h"
#include "infra/settings/settings_store.h"

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

// Defaults come first so that keys missing from the text keep their default values. Loading comes
// before the rules so that the rules see the stored values.
SettingsValues loadAndApply(const char* text, bool family64) {
    SettingsValues values = defaultSettings("/records", "/exports");
    loadSettings(IniDocument::parse(text), values);
    applyEngineRules(values, family64);
    return values;
}

TEST(EngineSettingsRules, StoredEngineKeysBecomeUsableValues) {
    const SettingsValues v = loadAndApply("[BF.Offline]\r\n"
                                          "SR[sps]=44100\r\n"
                                          "FRS=3000\r\n"
                                          "ODBF=3\r\n"
                                          "Distance[m]=1.04\r\n"
                                          "HiResMode=8\r\n"
                                          "[BF.RealTime]\r\n"
                                          "SR[sps]=96000\r\n"
                                          "FRS=2048\r\n"
                                          "ODBF=4\r\n"
                                          "Distance[m]=abc\r\n"
                                          "[BEAMFORM]\r\n"
                                          "SizeX=100\r\n"
                                          "SizeY=216\r\n",
                                          false);
    // Every offline value is expected to change: 44100 becomes 48000, 3000 becomes 4096, 3 becomes
    // 1 and 1.04 becomes 1.0. The real-time 96000, 2048 and 4 pass through unchanged.
    EXPECT_EQ(v.offline_sample_rate, 48000);
    EXPECT_EQ(v.offline_frame_size, 4096);
    EXPECT_EQ(v.offline_overlap_divisor, 1);
    EXPECT_FLOAT_EQ(static_cast<float>(v.offline_distance_m), 1.0f);
    // HiRes 8 with 4096-sample frames exceeds the correlation length limit.
    EXPECT_EQ(v.offline_hires_mode, 2);
    EXPECT_EQ(v.realtime_sample_rate, 96000);
    EXPECT_EQ(v.realtime_frame_size, 2048);
    EXPECT_EQ(v.realtime_overlap_divisor, 4);
    // The unreadable "abc" distance is only required to end up positive, not to take any
    // particular value.
    EXPECT_GT(v.realtime_distance_m, 0.0);
    // The width is compared with what engine::validateGrid itself gives, so this check follows
    // that rule wherever it lands.
    EXPECT_EQ(v.grid_size_x, engine::validateGrid(100, 216).width);
    EXPECT_EQ(v.grid_size_y, 216);
}

TEST(EngineSettingsRules, SixtyFourChannelArraysRunAtFortyEightKilohertz) {
    const char* text = "[BF.RealTime]\r\nSR[sps]=96000\r\n";
    EXPECT_EQ(loadAndApply(text, false).realtime_sample_rate, 96000);
    // The text is the same in both calls and only the family flag differs: 96000 is kept for false
    // and lowered to 48000 for true.
    EXPECT_EQ(loadAndApply(text, true).realtime_sample_rate, 48000);
}

} // namespace
} // namespace sonavirex::app
