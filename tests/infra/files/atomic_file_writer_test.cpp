/*
 * Tests writeWholeFile, which replaces a file by writing a new one in its place, and
 * AtomicFileWriter, which does the same through separate begin, write and commit steps. Each test
 * works in a fresh TempFolder and checks the file contents, the folder listing for leftover
 * temporary files, and log text captured by LogCapture. Failures are forced with a missing folder,
 * an overlong path, a lowered file size limit and handles that keep the file open. A writer must
 * be begun before write or commit succeed, commit or abort ends that run, and the same object may
 * begin again.
 */
#include "file_test_support.h"
#include "infra/files/atomic_file_writer.h"
#include "infra/files/open_file.h"
#include "infra/files/whole_file.h"
#include "support/datagram_listener.h"
#include "support/temp_folder.h"

#include <climits>
#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

using test::folderEntries;
using test::readFileText;
using test::writeFileText;

WholeFileResult writeText(const std::string& path, const std::string& text) {
    return writeWholeFile(path, text.data(), text.size());
}

// Returns 0 when stat cannot read the path.
ino_t inodeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Lowers the file size limit for the test's duration; writing past it then
// fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    // Only the soft limit changes, and the saved limit and the handler that std::signal returned
    // are what the destructor puts back.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_handler_);
    }
    // Copying is deleted so that exactly one object restores the saved limit and handler.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previous_handler_)(int) = SIG_DFL;
};

class WholeFile : public testing::Test {
protected:
    test::TempFolder folder_;
    // Relies on folder_ being declared first, so the folder exists before this path is built from
    // it.
    const std::string path_ = folder_.file("Sonavirex.INI");
};

TEST_F(WholeFile, WritesANewFileAndNothingElse) {
    EXPECT_EQ(writeText(path_, "[Main]\r\n"), WholeFileResult::Written);
    EXPECT_EQ(readFileText(path_), "[Main]\r\n");
    EXPECT_EQ(folderEntries(folder_.path()), std::vector<std::string>{"Sonavirex.INI"});
}

// The old file is 23 bytes. A reader opened before the save must still read all of them, and the
// name must now refer to a different inode, which means the new contents went into a new file that
// took over the name.
TEST_F(WholeFile, ReplacesThroughANewFileInsteadOfRewritingInPlace) {
    writeFileText(path_, "old and longer contents");
    const ino_t old_inode = inodeOf(path_);
    FileHandle earlier_reader = openFile(path_, kOpenRead); // allows others to write

    EXPECT_EQ(writeText(path_, "new"), WholeFileResult::Written);

    EXPECT_EQ(readFileText(path_), "new");
    EXPECT_NE(inodeOf(path_), old_inode);
    char seen[64] = {};
    EXPECT_EQ(earlier_reader.read(seen, sizeof seen - 1), 23);
    EXPECT_EQ(std::string(seen), "old and longer contents"); // never cut or overwritten
    EXPECT_EQ(folderEntries(folder_.path()), std::vector<std::string>{"Sonavirex.INI"});
}

// Both forms fail when the folder is missing, and the log line carries the full path and ends in
// CR LF.
TEST_F(WholeFile, MissingFolderCannotBeCreated) {
    test::LogCapture capture;
    const std::string nowhere = folder_.file("missing/Sonavirex.INI");
    EXPECT_EQ(writeText(nowhere, "x"), WholeFileResult::CannotCreate);
    EXPECT_FALSE(writeWholeFileOk(nowhere, "x", 1));
    const std::string expected = "Can't create file '" + nowhere + "'\r\n";
    EXPECT_NE(capture.waitForText(expected).find(expected), std::string::npos);
}

TEST_F(WholeFile, BooleanFormIsTrueWhenEverythingWasWritten) {
    EXPECT_TRUE(writeWholeFileOk("file://" + path_, "abc", 3));
    EXPECT_EQ(readFileText(path_), "abc");
}

// A null pointer with zero length is accepted and leaves the file empty.
TEST_F(WholeFile, EmptyDataGivesAnEmptyFile) {
    writeFileText(path_, "something");
    EXPECT_EQ(writeWholeFile(path_, nullptr, 0), WholeFileResult::Written);
    EXPECT_EQ(readFileText(path_), "");
}

// 64 KiB cannot fit under a 4096-byte limit, so writing the temporary file runs short. The inner
// scope restores the limit before the checks, and the unchanged text and single folder entry show
// that the temporary file was removed.
TEST_F(WholeFile, FailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    writeFileText(path_, "previous settings");
    test::LogCapture capture;
    const std::string big(64 * 1024, 'b');
    {
        FileSizeLimit limit(4096);
        EXPECT_EQ(writeText(path_, big), WholeFileResult::ShortWrite);
    }
    EXPECT_EQ(readFileText(path_), "previous settings");
    EXPECT_EQ(folderEntries(folder_.path()), std::vector<std::string>{"Sonavirex.INI"});
    EXPECT_NE(capture.waitForText("Can't write file").find("Can't write file '" + path_ + "'"),
              std::string::npos);
}

// Mode 0640 set on the old file must carry over to the replacement.
TEST_F(WholeFile, ReplacedFileKeepsItsPermissionBits) {
    writeFileText(path_, "old");
    ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
    EXPECT_EQ(writeText(path_, "new"), WholeFileResult::Written);
    struct stat info {};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// The link must remain a link while its target in real/ gets the new contents, and real/ must end
// with no temporary file.
TEST_F(WholeFile, SymbolicLinkStaysAndItsTargetIsReplaced) {
    ::mkdir(folder_.file("real").c_str(), 0755);
    const std::string target = folder_.file("real/Sonavirex.INI");
    writeFileText(target, "old");
    ASSERT_EQ(::symlink(target.c_str(), path_.c_str()), 0);

    EXPECT_EQ(writeText(path_, "new"), WholeFileResult::Written);

    struct stat info {};
    ASSERT_EQ(::lstat(path_.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(readFileText(target), "new");
    EXPECT_EQ(folderEntries(folder_.file("real")), std::vector<std::string>{"Sonavirex.INI"});
}

// longest is as long as PATH_MAX allows. One more byte must make the write fail rather than be cut
// back to longest, which would overwrite "kept".
TEST_F(WholeFile, OverlongPathIsRefusedNotCut) {
    const std::string longest = test::makeDeepPath(folder_.path(), PATH_MAX - 1);
    writeFileText(longest, "kept");
    ASSERT_EQ(readFileText(longest), "kept");
    test::LogCapture capture;

    EXPECT_EQ(writeText(longest + "x", "lost"), WholeFileResult::CannotCreate);

    EXPECT_EQ(readFileText(longest), "kept");
    EXPECT_NE(capture.waitForText("path too long").find("Path refused (path too long)"),
              std::string::npos);
}

// A file another opener holds for writing, or without sharing, is not replaced.
class WholeFileInUse : public WholeFile, public testing::WithParamInterface<unsigned> {};

TEST_P(WholeFileInUse, FileHeldByAWriterIsNotReplaced) {
    writeFileText(path_, "in use");
    FileHandle holder = openFile(path_, GetParam());
    ASSERT_TRUE(holder.valid());
    // The create-mode holder writes the six bytes itself, so the content check does not depend on
    // what that mode does to existing data.
    if ((GetParam() & kOpenCreate) != 0) {
        holder.write("in use", 6);
    }
    test::LogCapture capture;

    EXPECT_EQ(writeText(path_, "replacement"), WholeFileResult::CannotCreate);

    EXPECT_EQ(readFileText(path_), "in use");
    EXPECT_EQ(folderEntries(folder_.path()), std::vector<std::string>{"Sonavirex.INI"});
    const std::string expected = "Can't create file '" + path_ + "'\r\n";
    EXPECT_NE(capture.waitForText(expected).find(expected), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Holders, WholeFileInUse,
                         testing::Values(kOpenWrite, kOpenReadWrite, kOpenRead | kOpenNoSharing,
                                         kOpenCreate),
                         [](const testing::TestParamInfo<unsigned>& info) {
                             // The default arm names the read-plus-no-sharing combination.
                             switch (info.param) {
                             case kOpenWrite:
                                 return std::string("Writer");
                             case kOpenReadWrite:
                                 return std::string("ReadWriter");
                             case kOpenCreate:
                                 return std::string("Creator");
                             default:
                                 return std::string("ExclusiveReader");
                             }
                         });

class AtomicWriter : public WholeFile {
protected:
    // Every AtomicWriter test starts with a target holding "old".
    AtomicWriter() { writeFileText(path_, "old"); }
};

// Writes accumulate away from the target, which changes only at commit; after commit the writer is
// inactive.
TEST_F(AtomicWriter, TargetKeepsItsOldContentsUntilTheCommit) {
    AtomicFileWriter writer;
    ASSERT_TRUE(writer.begin(path_));
    EXPECT_TRUE(writer.write("new "));
    EXPECT_TRUE(writer.write("contents"));
    EXPECT_EQ(readFileText(path_), "old");
    EXPECT_TRUE(writer.commit());
    EXPECT_FALSE(writer.active());
    EXPECT_EQ(readFileText(path_), "new contents");
    EXPECT_EQ(folderEntries(folder_.path()), std::vector<std::string>{"Sonavirex.INI"});
}

TEST_F(AtomicWriter, AbortLeavesTheOldFileAndNoTemporaryFile) {
    AtomicFileWriter writer;
    ASSERT_TRUE(writer.begin(path_));
    // begin creates the temporary file beside the target.
    EXPECT_EQ(folderEntries(folder_.path()).size(), 2u); // the temporary file is there
    writer.write("never committed");
    writer.abort();
    // After abort the writer has nothing to commit, so commit fails.
    EXPECT_FALSE(writer.commit());
    EXPECT_EQ(readFileText(path_), "old");
    EXPECT_EQ(folderEntries(folder_.path()), std::vector<std::string>{"Sonavirex.INI"});
}

// Leaving the scope without a commit removes the temporary file and keeps the old contents.
TEST_F(AtomicWriter, DestructionWithoutCommitAborts) {
    {
        AtomicFileWriter writer;
        ASSERT_TRUE(writer.begin(path_));
        writer.write("never committed");
    }
    EXPECT_EQ(readFileText(path_), "old");
    EXPECT_EQ(folderEntries(folder_.path()), std::vector<std::string>{"Sonavirex.INI"});
}

// After each commit the same writer can begin again, and three rounds leave only the target.
TEST_F(AtomicWriter, OneWriterSavesManyTimes) {
    AtomicFileWriter writer;
    for (const std::string text : {"first", "second", "third"}) {
        ASSERT_TRUE(writer.begin(path_));
        EXPECT_TRUE(writer.write(text));
        EXPECT_TRUE(writer.commit());
        EXPECT_EQ(readFileText(path_), text);
    }
    EXPECT_EQ(folderEntries(folder_.path()), std::vector<std::string>{"Sonavirex.INI"});
}

// Without begin, write and commit both fail and abort is harmless.
TEST_F(AtomicWriter, WritingWithoutBeginFails) {
    AtomicFileWriter writer;
    EXPECT_FALSE(writer.write("x"));
    EXPECT_FALSE(writer.commit());
    writer.abort();
}

} // namespace
} // namespace sonavirex
