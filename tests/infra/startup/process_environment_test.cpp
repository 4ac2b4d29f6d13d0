/*
 * Checks start-up helpers that touch the machine: making and logging the work folders, measuring
 * free space, deleting leftover temporary files, limiting the timer resolution, choosing process
 * priorities and asking the desktop buses to keep the machine awake. Several tests read the log
 * through a capture that waits for a marker text, so the lines logged before it are known to be
 * there.
 */
#include "infra/startup/keep_awake.h"
#include "infra/startup/process_environment.h"
#include "infra/startup/work_folders.h"
#include "support/datagram_listener.h"
#include "support/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

TEST(WorkFolders, FreeSpaceTexts) {
    // Units are binary (2,500,000,000 / 2^30 = 2.33), but the switch from MB to GB falls at
    // 2,000,000,000 bytes, so one byte less still reads 1907.3MB.
    EXPECT_EQ(freeSpaceText(2'500'000'000ull), "2.33GB");
    EXPECT_EQ(freeSpaceText(1'500'000'000ull), "1430.5MB");
    EXPECT_EQ(freeSpaceText(1'999'999'999ull), "1907.3MB");
    EXPECT_EQ(freeSpaceText(2'000'000'000ull), "1.86GB");
    EXPECT_EQ(freeSpaceText(0), "0.0MB");
}

TEST(WorkFolders, CreatedLoggedAndMeasured) {
    test::TempFolder root;
    platform::Folders folders;
    folders.records = root.file("work/Records");
    folders.exports = root.file("work/Exports");
    folders.cache = root.file("cache");
    test::LogCapture capture;
    // Nested folders such as work/Records are created along with their parents.
    const WorkFolders work = prepareWorkFolders(folders);
    EXPECT_TRUE(std::filesystem::is_directory(work.records));
    EXPECT_TRUE(std::filesystem::is_directory(work.exports));
    EXPECT_TRUE(std::filesystem::is_directory(work.cache));
    EXPECT_NE(capture.waitForText("DefaultCacheFolder")
                  .find("DefaultWorkFolder: " + work.records + " (1)\n"),
              std::string::npos);
    FolderSpace space;
    ASSERT_TRUE(folderFreeSpace(work.records, space));
    EXPECT_GT(space.size, 0u);
    EXPECT_LE(space.free_to_caller, space.free_total);
    // A folder that does not exist fails instead of reporting sizes.
    EXPECT_FALSE(folderFreeSpace(root.file("missing"), space));
}

TEST(WorkFolders, TemporaryFilesGoAtCloseAndNothingElse) {
    test::TempFolder root;
    const std::string records = root.file("Records");
    const std::string cache = root.file("cache");
    std::filesystem::create_directories(records + "/~~folder");
    std::filesystem::create_directories(cache + "/sub");
    test::writeFileText(records + "/~~REC.SXA", "x");
    test::writeFileText(records + "/Keep.SXProj", "x");
    test::writeFileText(records + "/~single.txt", "x");
    test::writeFileText(cache + "/frame.tmp", "x");
    test::writeFileText(cache + "/sub/inner.tmp", "x");
    // In the records folder only files starting with ~~ go, not folders with that prefix nor files
    // with a single ~. In the cache folder every top-level file goes, but nothing inside
    // sub-folders.
    deleteTemporaryFiles(records, cache);
    EXPECT_FALSE(std::filesystem::exists(records + "/~~REC.SXA"));
    EXPECT_TRUE(std::filesystem::exists(records + "/Keep.SXProj"));
    EXPECT_TRUE(std::filesystem::exists(records + "/~single.txt"));
    EXPECT_TRUE(std::filesystem::exists(records + "/~~folder"));
    EXPECT_FALSE(std::filesystem::exists(cache + "/frame.tmp"));
    EXPECT_TRUE(std::filesystem::exists(cache + "/sub/inner.tmp"));
}

TEST(ProcessEnvironment, TimerResolutionIsLimitedAndLogged) {
    test::LogCapture capture;
    // Requests are clamped to 100..5000, so a negative one lands on 100, while 0 passes through as
    // 0.
    EXPECT_EQ(applyTimerResolution(50), 100);
    EXPECT_EQ(applyTimerResolution(9000), 5000);
    EXPECT_EQ(applyTimerResolution(-3), 100);
    EXPECT_EQ(applyTimerResolution(500), 500);
    EXPECT_EQ(applyTimerResolution(0), 0);
    const std::string log = capture.waitForText("MaxRes:");
    EXPECT_NE(log.find("TimerRes=100ns\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Real Res[ns]="), std::string::npos);
}

TEST(ProcessEnvironment, PriorityKindIsDecidedOnceAndLogged) {
    test::LogCapture capture;
    ProcessPriority priority;
    const platform::PriorityPlan plan = priority.set(2);
    // Engine workers get the normal nice value plus 5, capped at 19, the top of the Linux nice
    // range. Devices never get a larger nice value than normal.
    EXPECT_EQ(plan.engine_worker_nice, std::min(plan.normal_nice + 5, 19));
    EXPECT_LE(plan.device_nice, plan.normal_nice);
    const std::string log = capture.waitForText(" OK!\n");
    EXPECT_NE(log.find("SetPriorityClass #2\n"), std::string::npos) << log;
    const platform::PriorityPlan& unchanged = priority.set(2); // nothing is probed again
    EXPECT_EQ(unchanged.device_nice, plan.device_nice);
    EXPECT_EQ(priority.kind(), 2);
    // Kind 0 gives the devices no priority above normal.
    priority.set(0);
    EXPECT_EQ(priority.plan().device_nice, priority.plan().normal_nice);
}

// No system or session bus here (the addresses point nowhere): the request
// is logged and skipped, never waited for, and the state stays consistent.
TEST(KeepAwake, WithoutABusItIsLoggedAndSkipped) {
    test::TempFolder folder;
    const std::string nowhere = "unix:path=" + folder.file("no-bus");
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", nowhere.c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", nowhere.c_str(), 1);
    test::LogCapture capture;
    EXPECT_FALSE(keepAwake());
    // The request is recorded as held even though both inhibitors were skipped, so the release
    // below still has state to clear, and a second release does no harm.
    EXPECT_TRUE(awakeHeld());
    EXPECT_FALSE(keepAwake()); // idempotent
    const std::string log = capture.waitForText("screen saver inhibitor skipped");
    EXPECT_NE(log.find("sleep inhibitor skipped"), std::string::npos) << log;
    releaseAwake();
    releaseAwake();
    EXPECT_FALSE(awakeHeld());
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

} // namespace
} // namespace sonavirex
