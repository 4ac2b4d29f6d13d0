/*
 * Tests the working files of a record folder and the recovery of interrupted takes. Working names
 * are DEFAULT.SXA, ~~DEFAULT with a member extension, and ~~ plus eight upper-case hex digits for
 * video. Recovery deletes header-only records and empty files and renames the rest to Recovered
 * plus the given time. When the finish journal names an existing project, recovery instead
 * completes the move into it; moveNoReplace never overwrites. The folder check creates the folder,
 * tests writing and compares free space with the reserve, using an injected space query or a real
 * full tmpfs. It also produces the tips shown to the user.
 */
#include "storage/record/record_header.h"
#include "storage/session/record_folder_check.h"
#include "storage/session/working_files.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <set>
#include <string>
#include <sys/mount.h>

#include <gtest/gtest.h>

namespace sonavirex::storage {
namespace {

namespace fs = std::filesystem;

// 13 December 2026, 12:00:00 (tm_mon 11, tm_year 126), which is why recovered names end in
// 13122026120000.
std::tm noon() {
    std::tm t{};
    t.tm_mday = 13;
    t.tm_mon = 11;
    t.tm_year = 126;
    t.tm_hour = 12;
    return t;
}

// File names only, from the folder itself without descending.
std::set<std::string> filesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST(WorkingFiles, WorkingNames) {
    struct Case {
        const char* name;
        bool working;
    } cases[] = {
        {"DEFAULT.SXA", true},    {"~~DEFAULT.SXM", true},    {"~~DEFAULT.SXSUB", true},
        {"~~DEFAULT.BMP", true},  {"~~0012ABEF.AVI", true},   {"~~0012abef.AVI", false},
        {"~~0012ABE.AVI", false}, {"~~0012ABEFF.AVI", false}, {"~~TEMP.AVI", false},
        {"~~notes.txt", false},   {"SX1.SXA", false},         {"default.sxa", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isWorkingFileName(c.name), c.working) << c.name;
    }
    // The number is zero-padded to eight digits.
    EXPECT_EQ(workingVideoName(0xABCDEF), "~~00ABCDEF.AVI");
    // Empty names and names starting with ~~ or a dot are not accepted as project names.
    EXPECT_FALSE(isAcceptableProjectName("~~X"));
    EXPECT_FALSE(isAcceptableProjectName(""));
    EXPECT_FALSE(isAcceptableProjectName(".X"));
    EXPECT_TRUE(isAcceptableProjectName("SX13122026120000"));
}

TEST(WorkingFiles, MoveNeverReplaces) {
    test::TempFolder folder;
    test::writeFileText(folder.file("a"), "new");
    test::writeFileText(folder.file("b"), "old");
    // With the target present the move fails and both files keep their contents.
    EXPECT_FALSE(moveNoReplace(folder.file("a"), folder.file("b")));
    EXPECT_EQ(test::readFileText(folder.file("b")), "old");
    EXPECT_EQ(test::readFileText(folder.file("a")), "new");
    EXPECT_TRUE(moveNoReplace(folder.file("a"), folder.file("c")));
    EXPECT_EQ(test::readFileText(folder.file("c")), "new");
    EXPECT_FALSE(fs::exists(folder.file("a")));
    // A missing source fails too.
    EXPECT_FALSE(moveNoReplace(folder.file("missing"), folder.file("d")));
}

TEST(WorkingFiles, RecoveryKeepsEveryFileThatHoldsData) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, size_t>> files; // name, size
        std::set<std::string> after;
    } cases[] = {
        {"nothing there", {}, {}},
        {"header-only record and empty files are deleted",
         {{"DEFAULT.SXA", kRecordHeaderBytes}, {"~~DEFAULT.SXM", 0}, {"~~0000ABCD.AVI", 0}},
         {}},
        {"a take with data",
         {{"DEFAULT.SXA", kRecordHeaderBytes + 1},
          {"~~DEFAULT.SXM", 300},
          {"~~DEFAULT.BMP", 100},
          {"~~0000ABCD.AVI", 5000}},
         {"Recovered13122026120000.SXA", "Recovered13122026120000.SXM",
          "Recovered13122026120000.BMP", "Recovered13122026120000.AVI"}},
        {"a video without audio is kept, other files are left alone",
         {{"~~0000ABCD.AVI", 10}, {"~~notes.txt", 0}, {"SX1.SXA", 9000}},
         {"Recovered13122026120000.AVI", "~~notes.txt", "SX1.SXA"}},
        {"two videos of one take",
         {{"~~0000ABCD.AVI", 10}, {"~~0000ABCE.AVI", 10}},
         {"Recovered13122026120000.AVI", "Recovered13122026120000_2.AVI"}},
        {"an earlier recovery of the same second is not replaced",
         {{"Recovered13122026120000.SXA", 9000}, {"DEFAULT.SXA", 9000}},
         {"Recovered13122026120000.SXA", "Recovered13122026120000_2.SXA"}},
        // A recording interrupted while it moved its take into its project:
        // the journal names the project, whose settings file is there.
        {"an interrupted move is completed into its project",
         {{"DEFAULT.SXA", 9000},
          {"~~DEFAULT.SXM", 300},
          {"SX1.SXProj", 500},
          {"SX1.AVI", 5000},
          {"~~DEFAULT.MOVE", 0}},
         {"SX1.SXProj", "SX1.SXA", "SX1.SXM", "SX1.AVI"}},
        {"a journal whose project has no settings file yet names nothing",
         {{"DEFAULT.SXA", 9000}, {"~~DEFAULT.MOVE", 0}},
         {"Recovered13122026120000.SXA"}},
        {"a journal left after the last move goes",
         {{"SX1.SXProj", 500}, {"SX1.SXA", 9000}, {"~~DEFAULT.MOVE", 0}},
         {"SX1.SXProj", "SX1.SXA"}},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh, empty folder.
        test::TempFolder folder;
        for (const auto& [name, size] : c.files) {
            // The table's journal entry is created by writeFinishJournal naming SX1, so its size
            // is not used.
            if (name == kFinishJournal) {
                ASSERT_TRUE(writeFinishJournal(folder.path(), "SX1"));
            } else {
                test::writeFileText(folder.file(name), std::string(size, 'x'));
            }
        }
        // Returns the paths of the recovered files; each must exist after recovery.
        const std::vector<std::string> recovered = recoverWorkingFiles(folder.path(), noon());
        EXPECT_EQ(filesIn(folder.path()), c.after) << c.what;
        for (const std::string& path : recovered) {
            EXPECT_TRUE(fs::exists(path)) << c.what << ": " << path;
        }
        // When the take had an audio record, the first returned path is expected to be that
        // record.
        if (!recovered.empty() && c.files.front().first == "DEFAULT.SXA") {
            EXPECT_EQ(fs::path(recovered.front()).extension(), ".SXA") << c.what;
        }
    }
}

// The journal is read as a name and nothing more: a path, a working name, a
// name without its line end or a link planted in its place names no project.
TEST(WorkingFiles, AJournalNamesOnlyAProjectBesideIt) {
    for (const std::string& text :
         {std::string("../SX1\n"), std::string("~~DEFAULT\n"), std::string("SX1"),
          std::string("/tmp/SX1\n"), std::string(300, 'S') + "\n"}) {
        test::TempFolder folder;
        test::writeFileText(folder.file("SX1.SXProj"), "x");
        test::writeFileText(folder.file("DEFAULT.SXA"), std::string(9000, 'x'));
        test::writeFileText(folder.file(kFinishJournal), text);
        recoverWorkingFiles(folder.path(), noon());
        EXPECT_EQ(filesIn(folder.path()),
                  (std::set<std::string>{"SX1.SXProj", "Recovered13122026120000.SXA"}))
            << text;
    }
    test::TempFolder folder;
    test::writeFileText(folder.file("victim"), "keep");
    // With a link already at the journal path, writing the journal fails and the link's target
    // keeps its contents.
    fs::create_symlink(folder.file("victim"), folder.file(kFinishJournal));
    EXPECT_FALSE(writeFinishJournal(folder.path(), "SX1"));
    EXPECT_EQ(test::readFileText(folder.file("victim")), "keep");
}

TEST(RecordFolderCheck, ReadOnlyAndFullFolders) {
    test::TempFolder folder;
    const std::string fresh = folder.file("new/records");
    // Stands in for the free-space query: it reports the given byte count and success.
    const auto space = [](uint64_t bytes) {
        return [bytes](const std::string&, uint64_t& available) {
            available = bytes;
            return true;
        };
    };
    RecordFolderCheck check = checkRecordFolder(fresh, 1024, space(4ull << 30));
    // The check creates the folder with its parents, and its write test leaves no file behind.
    EXPECT_TRUE(fs::is_directory(fresh)); // created with its parents
    EXPECT_TRUE(check.writable);
    EXPECT_TRUE(check.enough_space);
    EXPECT_EQ(recordFolderTip(fresh, check, 1024), "");
    EXPECT_TRUE(filesIn(fresh).empty()); // the write test leaves nothing

    // A reserve of 500 MB is raised to 1024 MB, so 512 MiB is not enough; the tip shows both as GB
    // of 2^30 bytes (0.5GB < 1.0GB).
    check = checkRecordFolder(fresh, 500, space(512ull << 20));
    EXPECT_FALSE(check.enough_space);
    EXPECT_EQ(recordFolderTip(fresh, check, 500),
              "Record Folder '" + fresh + "' is out of space (0.5GB < 1.0GB)!");

    check = checkRecordFolder("", 1024, space(4ull << 30));
    EXPECT_FALSE(check.writable);
    // 3 << 29 bytes is 1.5 GB in those units.
    EXPECT_EQ(readOnlyFolderTip("/ro", 3ull << 29),
              "Record Folder '/ro' is Read Only!\nFree Space: 1.5GB\n");
}

TEST(RecordFolderCheck, SmallFullFileSystem) {
    test::TempFolder folder;
    const std::string mount_point = folder.file("small");
    fs::create_directories(mount_point);
    // Mounting needs privileges; without them the test is skipped.
    if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=256k") != 0) {
        GTEST_SKIP() << "no tmpfs mount here";
    }
    // The filler takes all 256 KiB, so the folder fails its write test as well as the space check.
    test::writeFileText(mount_point + "/filler", std::string(256 * 1024, 'f'));
    const RecordFolderCheck check = checkRecordFolder(mount_point, 1024);
    EXPECT_FALSE(check.writable);
    EXPECT_FALSE(check.enough_space);
    const std::string tip = recordFolderTip(mount_point, check, 1024);
    // The tip is expected to start with the read-only message when both checks fail.
    EXPECT_EQ(tip.rfind("Record Folder '" + mount_point + "' is Read Only!", 0), 0u) << tip;
    ::umount2(mount_point.c_str(), MNT_DETACH);
}

} // namespace
} // namespace sonavirex::storage
