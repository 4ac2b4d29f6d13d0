// The export folder's check before an export starts: a folder that cannot
// be written or whose drive keeps too little free space refuses the export
// with the folder and the space named; a missing folder is created; a real
// small file system (where this process may mount one) is out of space.

#include "app/export/export_folder_check.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <sys/mount.h>

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

ExportSpaceQuery freeBytes(uint64_t bytes, bool readable = true) {
    return [bytes, readable](const std::string&, uint64_t& available) {
        available = bytes;
        return readable;
    };
}

TEST(ExportFolderCheck, RefusesReadOnlyAndFullFolders) {
    test::TempFolder folder;
    const std::string exports = folder.file("exports");
    std::filesystem::create_directories(exports);
    const std::string out_of_space = "Export Folder '" + exports + "' is Out of Space";
    struct Case {
        const char* what;
        std::string folder;
        int min_mb;
        ExportSpaceQuery space;
        std::string refusal;
    };
    const Case cases[] = {
        {"plenty", exports, 1024, freeBytes(4ull << 30), ""},
        {"just above the reserve", exports, 2048, freeBytes((2048ull << 20) + (1 << 20)), ""},
        {"exactly the reserve", exports, 2048, freeBytes(2048ull << 20),
         out_of_space + " (2.0GB < 2.0GB)!"},
        {"below", exports, 4096, freeBytes(3ull << 30), out_of_space + " (3.0GB < 4.0GB)!"},
        {"a small setting counts as 1024", exports, 500, freeBytes(512ull << 20),
         out_of_space + " (0.5GB < 1.0GB)!"},
        {"space unreadable", exports, 1024, freeBytes(8ull << 30, false),
         out_of_space + " (0.0GB < 1.0GB)!"},
        {"no folder", "", 1024, freeBytes(8ull << 30),
         "Export Folder '' is Read Only!\nFree Space: 0.0GB\n"},
        {"a file for a folder", folder.file("plain/sub"), 1024, freeBytes(3ull << 29),
         "Export Folder '" + folder.file("plain/sub") + "' is Read Only!\nFree Space: 1.5GB\n"},
    };
    test::writeFileText(folder.file("plain"), "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(exportFolderRefusal(c.folder, c.min_mb, c.space), c.refusal);
    }
    // The checks leave nothing behind.
    EXPECT_TRUE(std::filesystem::is_empty(exports));
}

TEST(ExportFolderCheck, AMissingFolderIsCreated) {
    test::TempFolder folder;
    const std::string fresh = folder.file("new/exports");
    EXPECT_EQ(exportFolderRefusal(fresh, 1024, freeBytes(4ull << 30)), "");
    EXPECT_TRUE(std::filesystem::is_directory(fresh));
}

TEST(ExportFolderCheck, ASmallFileSystemIsOutOfSpace) {
    test::TempFolder folder;
    const std::string mount_point = folder.file("small");
    std::filesystem::create_directories(mount_point);
    if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=2m") != 0) {
        GTEST_SKIP() << "no tmpfs mount here";
    }
    const std::string refusal = exportFolderRefusal(mount_point, 1024);
    EXPECT_EQ(refusal, "Export Folder '" + mount_point + "' is Out of Space (0.0GB < 1.0GB)!");
    EXPECT_TRUE(std::filesystem::is_empty(mount_point));
    ::umount2(mount_point.c_str(), MNT_DETACH);
}

} // namespace
} // namespace sonavirex::app
