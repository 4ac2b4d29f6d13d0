/*
 * Tests the naming and limit helpers of a recording session. Project names are built from a
 * sanitised prefix and a local time, and a clashing name gets a numeric suffix. Further tests
 * cover duration texts, the disk reserve and maximum record length actually used, the recording
 * time left by free space above the reserve, and how file extensions and project paths map to
 * project members. Most tests are tables of cases checked in a loop, each failure tagged with its
 * input.
 */
#include "storage/session/project_paths.h"
#include "storage/session/recording_names.h"
#include "support/temp_folder.h"

#include <string>

#include <gtest/gtest.h>

namespace sonavirex::storage {
namespace {

// Fills only the calendar fields, with tm_mon from 0 and tm_year counted from 1900; the rest stays
// zero and nothing normalises it.
std::tm localTime(int day, int month, int year, int hour, int minute, int second) {
    std::tm t{};
    t.tm_mday = day;
    t.tm_mon = month - 1;
    t.tm_year = year - 1900;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

TEST(RecordingNames, ProjectNamesFromPrefixAndTime) {
    struct Case {
        const char* prefix;
        std::tm time;
        const char* name;
    } cases[] = {
        {"SX", localTime(10, 12, 2026, 4, 25, 18), "SX10122026042518"},
        {"", localTime(1, 1, 2000, 0, 0, 0), "01012000000000"},
        {"Hall 3 ", localTime(31, 7, 2027, 23, 59, 59), "Hall03031072027235959"},
        {"a/b", localTime(2, 3, 2026, 1, 2, 3), "ab02032026010203"},
        {"../up", localTime(2, 3, 2026, 1, 2, 3), "up02032026010203"},
        {".hidden", localTime(2, 3, 2026, 1, 2, 3), "hidden02032026010203"},
        {"~~DEFAULT", localTime(2, 3, 2026, 1, 2, 3), "DEFAULT02032026010203"},
        {"x:y*z?\"<>|%,\\", localTime(2, 3, 2026, 1, 2, 3), "xyz02032026010203"},
    };
    for (Case& c : cases) {
        EXPECT_EQ(makeProjectName(c.prefix, c.time), c.name) << "prefix '" << c.prefix << "'";
    }
}

TEST(RecordingNames, PrefixKeepsAtMost63Characters) {
    // A 100-character prefix is cut to kMaxNamePrefixChars, and a prefix made only of dots and
    // tildes leaves nothing.
    EXPECT_EQ(sanitizeNamePrefix(std::string(100, 'p')).size(), kMaxNamePrefixChars);
    EXPECT_EQ(sanitizeNamePrefix("....~~"), "");
    EXPECT_EQ(sanitizeNamePrefix("a..b"), "ab");
}

TEST(RecordingNames, RepeatedClockReadingGetsASuffix) {
    test::TempFolder folder;
    // An existing file of any member extension blocks a name; the suffixes tried start at _2 and
    // count up.
    EXPECT_EQ(unusedProjectName(folder.path(), "SX1"), "SX1");
    test::writeFileText(folder.file("SX1.SXProj"), "x");
    EXPECT_EQ(unusedProjectName(folder.path(), "SX1"), "SX1_2");
    test::writeFileText(folder.file("SX1_2.SXA"), "x");
    EXPECT_EQ(unusedProjectName(folder.path(), "SX1"), "SX1_3");
}

TEST(RecordingNames, DurationTexts) {
    struct Case {
        int64_t seconds;
        const char* text;
    } cases[] = {
        {0, "00:00"},          {59, "00:59"},         {61, "01:01"},
        {3599, "59:59"},       {3600, "1h00:00"},     {86399, "23h59:59"},
        {86400, "1d00h00:00"}, {90061, "1d01h01:01"}, {-5, "00:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(durationText(c.seconds), c.text) << c.seconds;
    }
}

TEST(RecordingNames, SettingsAsUsed) {
    // A reserve below 1024 MB is raised to 1024.
    EXPECT_EQ(effectiveMinDiskSpace_mb(500), 1024);
    EXPECT_EQ(effectiveMinDiskSpace_mb(4096), 4096);
    struct Case {
        double setting;
        double used;
    } cases[] = {{100, 300}, {300, 300}, {3600, 3600}, {86400, 86400},
                 {86401, 0}, {0, 0},     {-1, 0},      {1e300, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(effectiveMaxRecordDuration_s(c.setting), c.used) << c.setting;
    }
}

TEST(RecordingNames, LimitFromSpaceAboveTheReserve) {
    // The limit is (available bytes - reserve MiB) / 13,000,000 bytes per second, capped by the
    // effective duration when that is nonzero.
    constexpr uint64_t kMiB = 1ull << 20;
    struct Case {
        uint64_t available;
        int min_mb;
        double max_s;
        int64_t limit;
        bool enough;
    } cases[] = {
        // 26 GB with a one-hour setting: the space decides, less the reserve.
        {26'000'000'000ull, 1024, 3600, (26'000'000'000ll - 1024 * kMiB) / 13'000'000, true},
        // Plenty of space: the setting decides; below 300 counts as 300.
        {1ull << 40, 1024, 3600, 3600, true},
        {1ull << 40, 1024, 100, 300, true},
        // Above a day: no configured limit.
        {1ull << 40, 1024, 90000, int64_t(((1ull << 40) - 1024 * kMiB) / 13'000'000), true},
        // 500 MB of reserve behaves as 1024.
        {1024 * kMiB + 13'000'000, 500, 0, 1, true},
        {1025 * kMiB, 500, 0, 0, true},
        // At or below the reserve: nothing, and not enough to start.
        {1024 * kMiB, 1024, 3600, 0, false},
        {0, 1024, 3600, 0, false},
        {5 * kMiB, 1024, 3600, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(recordingLimitSeconds(c.available, c.min_mb, c.max_s), c.limit)
            << c.available << " " << c.min_mb << " " << c.max_s;
        // Starting needs space strictly above the reserve; exactly the reserve is not enough.
        EXPECT_EQ(enoughSpace(c.available, c.min_mb), c.enough) << c.available;
    }
}

// Extensions match in any case but need their leading dot; unknown or empty ones give no member.
TEST(ProjectPaths, OneTableOfExtensionsInAnyCase) {
    struct Case {
        const char* extension;
        std::optional<ProjectMember> member;
    } cases[] = {
        {".SXProj", ProjectMember::Settings},
        {".sxproj", ProjectMember::Settings},
        {".SXA", ProjectMember::Audio},
        {".AVI", ProjectMember::Video},
        {".avi", ProjectMember::Video},
        {".SXM", ProjectMember::Levels},
        {".SXSUB", ProjectMember::Comments},
        {".SXSub", ProjectMember::Comments},
        {".BMP", ProjectMember::Thumbnail},
        {".Sonavirex", ProjectMember::Container},
        {".SONAVIREX", ProjectMember::Container},
        {".SX", std::nullopt},
        {"SXA", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(memberForExtension(c.extension), c.member) << c.extension;
    }
}

TEST(ProjectPaths, ProjectAndContainerPaths) {
    // A loose project keeps every member beside its settings file, using upper-case extensions.
    const CurrentProject loose = projectForPath("/r/SX1.SXProj", "/c");
    EXPECT_TRUE(loose.valid);
    EXPECT_FALSE(loose.container);
    EXPECT_EQ(loose.name, "SX1");
    EXPECT_EQ(loose.settings, "/r/SX1.SXProj");
    EXPECT_EQ(loose.audio, "/r/SX1.SXA");
    EXPECT_EQ(loose.video, "/r/SX1.AVI");
    EXPECT_EQ(loose.levels, "/r/SX1.SXM");
    EXPECT_EQ(loose.comments, "/r/SX1.SXSUB");
    EXPECT_EQ(loose.thumbnail, "/r/SX1.BMP");

    // In a container project, audio and video both point at the container file, while the other
    // members go to the folder given as second argument.
    const CurrentProject packed = projectForPath("/p/X.sonavirex", "/c");
    EXPECT_TRUE(packed.container);
    EXPECT_EQ(packed.name, "X");
    EXPECT_EQ(packed.settings, "/c/X.SXProj");
    EXPECT_EQ(packed.audio, "/p/X.sonavirex");
    EXPECT_EQ(packed.video, "/p/X.sonavirex");
    EXPECT_EQ(packed.levels, "/c/X.SXM");
    EXPECT_EQ(packed.comments, "/c/X.SXSUB");
    EXPECT_EQ(packed.thumbnail, "/c/X.BMP");

    // A path without a file name gives no valid project.
    EXPECT_FALSE(projectForPath("/r/", "/c").valid);
}

} // namespace
} // namespace sonavirex::storage
