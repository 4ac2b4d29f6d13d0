// The browser on real folders: listing with the adjusted time and size,
// rename with its checks and its rollback, delete, the clipboard's list, and
// the folder histories.

#include "app/browser/browser_cell_text.h"
#include "app/browser/folder_history.h"
#include "app/browser/project_file_actions.h"
#include "app/browser/project_listing.h"
#include "storage/container/project_container.h"
#include "storage/project/mic_array_ids.h"
#include "storage/project/project_file.h"
#include "support/temp_folder.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

namespace fs = std::filesystem;

// Fills a file with n 'x' bytes; only its size matters to the code under test.
void writeBytes(const std::string& path, size_t n) {
    test::writeFileText(path, std::string(n, 'x'));
}

// A loose project: its settings and files of the given sizes (0: none).
void writeLoose(const std::string& folder, const std::string& name, size_t avi, size_t sxa,
                size_t bmp) {
    storage::ProjectInfo info;
    info.date = "12/10/26";
    info.time = "04:25:18";
    info.duration_s = 2.0;
    info.sampleRate_hz = 48000;
    info.frameSize = 2048;
    info.micArrayId = 0;
    ASSERT_TRUE(storage::writeProjectFile(folder + "/" + name + ".SXProj", info));
    // A size of 0 writes no file, so a project can lack its video, record or thumbnail.
    const std::pair<const char*, size_t> files[] = {{".AVI", avi}, {".SXA", sxa}, {".BMP", bmp}};
    for (const auto& [extension, size] : files) {
        if (size > 0) {
            writeBytes(folder + "/" + name + extension, size);
        }
    }
}

TEST(ProjectListing, ListsBothKindsWithTheProjectsTimeAndSize) {
    test::TempFolder folder;
    writeLoose(folder.path(), "a", 1000, 2000, 300);
    // Its extension alone lists it as a container; with nothing readable inside, local_time stays
    // false and its time is the file's own.
    writeBytes(folder.file("b.Sonavirex"), 500); // not a container: file-system values
    // A directory named like a project, a hidden directory and a text file are not projects; the
    // first turns up only among the folders.
    fs::create_directory(folder.file("sub.SXProj"));
    fs::create_directory(folder.file(".hidden"));
    writeBytes(folder.file("notes.txt"), 10);
    const std::vector<BrowserEntry> entries = listProjects(folder.path());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "a.SXProj");
    EXPECT_FALSE(entries[0].container);
    // Video, record and thumbnail, not the settings file.
    EXPECT_EQ(entries[0].size, 3300u);
    EXPECT_TRUE(entries[0].local_time);
    // Shown from the settings' date and time texts, not from the file's time.
    EXPECT_EQ(dateText(entries[0]), "Date: 10 Dec 2026 04:25");
    EXPECT_EQ(entries[1].name, "b.Sonavirex");
    EXPECT_TRUE(entries[1].container);
    EXPECT_EQ(entries[1].size, 500u);
    EXPECT_FALSE(entries[1].local_time);
    EXPECT_GT(entries[1].time, 0);

    std::vector<std::string> folders;
    // listFolders puts the record shortcut first and includes ".." but not ".hidden".
    for (const BrowserEntry& e : listFolders(folder.path())) {
        folders.push_back(e.name);
    }
    // Only the shortcut's first place is fixed, so the rest is sorted before comparing.
    std::sort(folders.begin() + 1, folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{kRecordShortcutName, "..", "sub.SXProj"}));
}

TEST(ProjectListing, AContainerShowsItsRecordingTime) {
    test::TempFolder folder;
    storage::ProjectInfo info;
    info.time = "04:25:18";
    info.date = "12/10/26";
    info.fileTime = 134098000000000000;
    info.micArrayId = storage::kMicArrayKV16A;
    info.duration_s = 5.0;
    info.sampleRate_hz = 48000;
    info.frameSize = 1024;
    info.soundSpeed_mps = 343.0;
    info.baseDistance_m = 2.0;
    info.camera = {"", true, false, 0, 640, 480, 30};
    const std::string base = folder.file("c");
    writeBytes(base + ".AVI", 10000);
    writeBytes(base + ".SXA", 50001);
    writeBytes(base + ".BMP", 777);
    ASSERT_TRUE(storage::writeSessionProjectFile(base + ".SXProj", info));
    ASSERT_TRUE(storage::createContainer(base, folder.file("packed")));
    std::vector<BrowserEntry> entries = listProjects(folder.path());
    // find_if, because the listing may also hold the loose "c" project and the entries' order is
    // not what is checked.
    const auto packed = std::find_if(entries.begin(), entries.end(),
                                     [](const BrowserEntry& e) { return e.container; });
    ASSERT_NE(packed, entries.end());
    EXPECT_TRUE(packed->local_time);
    // The time is the settings' fileTime read from inside the container, and the size is the
    // packed file's alone.
    EXPECT_EQ(packed->time, 134098000000000000);
    EXPECT_EQ(packed->size, fs::file_size(folder.file("packed.Sonavirex")));
}

TEST(ProjectRename, TheDialogsChecks) {
    test::TempFolder folder;
    writeLoose(folder.path(), "p1", 100, 100, 100);
    writeBytes(folder.file("taken.BMP"), 100);
    writeBytes(folder.file("boxed.Sonavirex"), 100);
    struct Case {
        std::string new_name;
        bool container;
        bool allowed;
    };
    // Refused: the current name or one differing only in case, ':' or '*', a leading space, a tab,
    // an empty name, and 300 characters. A name with a file of the same kind already there is
    // refused: "taken" for a loose project, "boxed" for a container. Non-ASCII letters and an
    // inner space pass.
    const Case cases[] = {
        {"P1", false, false},
        {"p1", false, false},
        {"p:2", false, false},
        {"p*2", false, false},
        {" p2", false, false},
        {"p\t2", false, false},
        {"", false, false},
        {"taken", false, false},
        {"p2", false, true},
        {"Grüße 2", false, true},
        {"boxed", true, false},
        {"taken", true, true},
        {std::string(300, 'x'), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.new_name);
        EXPECT_EQ(renameAllowed(folder.path(), "p1", c.new_name, c.container), c.allowed);
    }
}

TEST(ProjectRename, MovesEveryFileOrRollsBackWhenOneMoveFails) {
    test::TempFolder folder;
    writeLoose(folder.path(), "p1", 100, 100, 100);
    writeBytes(folder.file("p1.SXM"), 100);
    writeBytes(folder.file("p1.SXSUB"), 10); // 32 bytes or less: left
    // The third move fails.
    int moves = 0;
    // The third call returns false without moving, because && skips moveFile; every other call
    // really moves.
    const FileMove failing = [&moves](const std::string& from, const std::string& to) {
        return ++moves != 3 && moveFile(from, to);
    };
    RenameResult result = renameProject(folder.path(), "p1", "p2", false, "", failing);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Can't rename 'p1' to 'p2' !");
    // Every p1 file is back and no p2 file remains, so the two moves made before the failure were
    // undone; ".SXSUB" is absent since that small file is never moved.
    for (const char* extension : {".AVI", ".BMP", ".SXM", ".SXA", ".SXProj"}) {
        EXPECT_TRUE(fs::exists(folder.file(std::string("p1") + extension))) << extension;
        EXPECT_FALSE(fs::exists(folder.file(std::string("p2") + extension))) << extension;
    }

    // A target that appeared after the dialog's check: nothing stays moved.
    writeBytes(folder.file("p2.SXA"), 100);
    result = renameProject(folder.path(), "p1", "p2", false, "");
    EXPECT_FALSE(result.ok);
    for (const char* extension : {".AVI", ".BMP", ".SXM", ".SXA", ".SXProj"}) {
        EXPECT_TRUE(fs::exists(folder.file(std::string("p1") + extension))) << extension;
    }
    fs::remove(folder.file("p2.SXA"));

    result = renameProject(folder.path(), "p1", "p2", false, "");
    ASSERT_TRUE(result.ok) << result.message;
    // The success message continues with a numbered list after a blank line.
    EXPECT_EQ(result.message.rfind("Sonavirex project 'p1' was renamed to 'p2' !\n\n1) ", 0), 0u)
        << result.message;
    for (const char* extension : {".AVI", ".BMP", ".SXM", ".SXA", ".SXProj"}) {
        EXPECT_TRUE(fs::exists(folder.file(std::string("p2") + extension))) << extension;
    }
    EXPECT_TRUE(fs::exists(folder.file("p1.SXSUB")));

    // The open project stays as it is.
    result = renameProject(folder.path(), "p2", "p3", false, folder.file("p2.SXProj"));
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(fs::exists(folder.file("p2.SXProj")));
}

TEST(ProjectDelete, LooseFilesGoTheLevelMapAndCommentsStay) {
    test::TempFolder folder;
    writeLoose(folder.path(), "d", 100, 100, 100);
    writeBytes(folder.file("d.SXM"), 100);
    writeBytes(folder.file("d.SXSUB"), 100);
    // The open file is a container of the same name, "d.Sonavirex", and that alone refuses
    // deleting the loose project.
    DeleteResult refused = deleteProject(folder.path(), "d", false, folder.file("d.Sonavirex"));
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(fs::exists(folder.file("d.SXProj")));

    EXPECT_TRUE(deleteProject(folder.path(), "d", false, "").ok);
    for (const char* gone : {"d.AVI", "d.SXA", "d.BMP", "d.SXProj"}) {
        EXPECT_FALSE(fs::exists(folder.file(gone))) << gone;
    }
    EXPECT_TRUE(fs::exists(folder.file("d.SXM")));
    EXPECT_TRUE(fs::exists(folder.file("d.SXSUB")));
    // With those files gone, a second delete fails and names the project's path without extension.
    const DeleteResult again = deleteProject(folder.path(), "d", false, "");
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.message, "Can't delete '" + folder.file("d") + "'!");
}

TEST(ProjectClipboard, OnlyWholeProjectsAreCopied) {
    test::TempFolder folder;
    writeLoose(folder.path(), "three", 100, 100, 0); // settings, video, record
    writeLoose(folder.path(), "four one", 100, 100, 100);
    writeBytes(folder.file("box.Sonavirex"), 100);
    writeBytes(folder.file("tiny.Sonavirex"), 16);
    // A loose project missing its thumbnail is not copied at all.
    EXPECT_TRUE(clipboardFiles(folder.path(), "three", false).empty());
    // A 16-byte container gives nothing; a 100-byte one is copied as its single file.
    EXPECT_TRUE(clipboardFiles(folder.path(), "tiny", true).empty());
    EXPECT_EQ(clipboardFiles(folder.path(), "box", true),
              (std::vector<std::string>{folder.file("box.Sonavirex")}));
    const std::vector<std::string> files = clipboardFiles(folder.path(), "four one", false);
    ASSERT_EQ(files.size(), 4u);
    // uriList and pathsFromUriList round-trip the four paths, the space included.
    EXPECT_EQ(pathsFromUriList(uriList(files)), files);
    const std::string copied = copiedFilesList(files);
    // The list begins with "copy" on its own line, and its file URIs percent-encode the space.
    EXPECT_EQ(copied.rfind("copy\nfile://", 0), 0u);
    EXPECT_NE(copied.find("four%20one.AVI"), std::string::npos);
    // The tip counts the four files; their few hundred bytes round to 0.0MB.
    EXPECT_EQ(copiedTip("four one", files)
                  .rfind("Project 'four one' was copied into clipboard!\n(4 "
                         "files, total: 0.0MB)\n",
                         0),
              0u);
}

TEST(FolderHistory, KeepsExistingFoldersMostRecentFirst) {
    test::TempFolder folder;
    const std::string a = folder.file("a");
    const std::string b = folder.file("b");
    fs::create_directory(a);
    fs::create_directory(b);
    const std::string path = folder.file("Play.HTR");
    test::writeFileText(path, a + "\r\n" + folder.file("gone") + "\r\n" + a + "\r\n" + b + "\r\n");
    // Reading drops the missing folder and the second a, keeping the first-seen order.
    EXPECT_EQ(readFolderHistory(path, isExistingFolder), (std::vector<std::string>{a, b}));

    // The box first; an item differing only in case from it is left out.
    std::string upper_b = b;
    upper_b.back() = 'B';
    ASSERT_TRUE(writeFolderHistory(path, b, {a, upper_b, b}, isExistingFolder));
    // The repeated b goes too, leaving b then a.
    EXPECT_EQ(test::readFileText(path), b + "\r\n" + a + "\r\n");

    // At most 24 lines.
    std::vector<std::string> many;
    for (int i = 0; i < 30; ++i) {
        many.push_back(folder.file("f" + std::to_string(i)));
        fs::create_directory(many.back());
    }
    ASSERT_TRUE(writeFolderHistory(path, "", many, isExistingFolder));
    // Thirty existing folders are written and only 24 come back.
    EXPECT_EQ(readFolderHistory(path, isExistingFolder).size(), 24u);

    // Nothing to keep: no file.
    ASSERT_TRUE(writeFolderHistory(path, folder.file("gone"), {}, isExistingFolder));
    EXPECT_FALSE(fs::exists(path));
}

} // namespace
} // namespace sonavirex::app
