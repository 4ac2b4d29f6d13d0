/*
 * Tests openFile, tryOpenFile and FileHandle on real files in a temporary folder. tryOpenFile
 * returns an OpenResult whose handle, failure kind and errno the tests inspect, while openFile
 * yields only the handle; openFileWithRetry is used where a test also needs its log text. The
 * cases cover file-address decoding, refusal of bad access values and overlong paths, create
 * semantics with links and held files, close-on-exec, the handle's own I/O and move rules, and a
 * share matrix of which second opener may get in beside a first one. Each fixture starts with
 * data.bin holding "stored bytes".
 */
#include "file_test_support.h"
#include "infra/files/open_file.h"
#include "infra/files/retrying_open.h"
#include "support/datagram_listener.h"
#include "support/temp_folder.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <ostream>
#include <string>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

using test::readFileText;
using test::writeFileText;

// Reads at most 4096 bytes in one call and trims the buffer to the count returned; a negative
// result gives an empty string instead of a resize to a huge size_t.
std::string readAll(FileHandle& file) {
    std::string text(4096, '\0');
    const int64_t n = file.read(text.data(), text.size());
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

class OpenFile : public testing::Test {
protected:
    OpenFile() { writeFileText(path_, "stored bytes"); }

    test::TempFolder folder_;
    const std::string path_ = folder_.file("data.bin");
};

TEST_F(OpenFile, FileSchemeFollowedByAnOrdinaryPathOpensThatPath) {
    FileHandle file = openFile("file://" + path_, kOpenRead);
    ASSERT_TRUE(file.valid());
    EXPECT_EQ(readAll(file), "stored bytes");
}

TEST_F(OpenFile, FileAddressesArePercentDecoded) {
    writeFileText(folder_.file("a b\xE2\x82\xAC.txt"), "decoded");
    // Combines an upper-case scheme, the localhost host and percent escapes: %20 becomes a space
    // and the three escaped bytes become the three raw bytes in the name written above, so the
    // decoded path names that file.
    FileHandle file = openFile("FILE://localhost" + folder_.path() + "/a%20b%E2%82%AC.txt",
                               kOpenRead | kOpenSequential);
    ASSERT_TRUE(file.valid());
    EXPECT_EQ(readAll(file), "decoded");
}

TEST_F(OpenFile, RemoteHostIsRefusedAndLogged) {
    test::LogCapture capture;
    // A host other than empty or localhost is reported as Refused, not NotFound, and the log gives
    // the reason.
    const OpenResult result = tryOpenFile("file://server" + path_, kOpenRead);
    EXPECT_FALSE(result.handle.valid());
    EXPECT_EQ(result.failure, OpenFailure::Refused);
    EXPECT_NE(capture.waitForText("network path").find("Path refused (network path)"),
              std::string::npos);
}

TEST_F(OpenFile, OnlyReadWriteAndReadWriteAreValidAccessValues) {
    test::LogCapture capture;
    // Each listed mode must be refused, including a flag-only value such as kOpenNoSharing alone;
    // the content check afterwards proves that no refused mode truncated the file.
    for (const unsigned mode : {0u, 3u, 5u, 8u, 0xFu, kOpenNoSharing, kOpenSequential | 6u}) {
        SCOPED_TRACE(mode);
        const OpenResult result = tryOpenFile(path_, mode);
        EXPECT_FALSE(result.handle.valid());
        EXPECT_EQ(result.failure, OpenFailure::Refused);
    }
    const std::string expected = "Invalid attibutes '" + path_ + "'\r\n";
    EXPECT_NE(capture.waitForText(expected).find(expected), std::string::npos);
    EXPECT_EQ(readFileText(path_), "stored bytes");
}

TEST_F(OpenFile, WriteModesNeedAnExistingFile) {
    // kOpenRead is in the list too: every one of these modes must report NotFound for a missing
    // name, and the folder listing afterwards proves none of them created it.
    for (const unsigned mode : {kOpenWrite, kOpenReadWrite, kOpenRead}) {
        const OpenResult result = tryOpenFile(folder_.file("missing"), mode);
        EXPECT_EQ(result.failure, OpenFailure::NotFound);
    }
    EXPECT_EQ(test::folderEntries(folder_.path()), std::vector<std::string>{"data.bin"});
}

TEST_F(OpenFile, CreateEmptiesAFileNobodyHolds) {
    // Create on an existing file that nobody holds truncates it to zero bytes and returns a handle
    // that can both write and read back, as the seek and read show.
    FileHandle file = openFile(path_, kOpenCreate);
    ASSERT_TRUE(file.valid());
    EXPECT_EQ(readFileText(path_), "");
    EXPECT_EQ(file.write("new", 3), 3);
    EXPECT_EQ(file.seek(0), 0);
    EXPECT_EQ(readAll(file), "new");
}

// A link planted where a file is created (a shared record folder) must not
// let the creation empty the file it points to, elsewhere.
TEST_F(OpenFile, CreateRefusesALinkInTheNamesPlace) {
    const std::string link = folder_.file("DEFAULT.SXA");
    // The link has the name to be created and points at path_, so following it would empty path_.
    ASSERT_EQ(::symlink(path_.c_str(), link.c_str()), 0);
    const OpenResult created = tryOpenFile(link, kOpenCreate);
    EXPECT_FALSE(created.handle.valid());
    // The refusal surfaces as ELOOP in OpenResult::error, and the target keeps its content.
    EXPECT_EQ(created.error, ELOOP);
    EXPECT_EQ(readFileText(path_), "stored bytes");
    // The retrying open must not get round the refusal either; the target is checked again
    // afterwards.
    EXPECT_FALSE(openFileWithRetry(link, kOpenCreate).valid());
    EXPECT_EQ(readFileText(path_), "stored bytes");
}

TEST_F(OpenFile, CreateNeverEmptiesAFileSomebodyHolds) {
    // While any handle holds the file, create must not truncate it.
    FileHandle reader = openFile(path_, kOpenRead);
    ASSERT_TRUE(reader.valid());

    const OpenResult created = tryOpenFile(path_, kOpenCreate);
    // Locked, not Other: the conflict is reported as a sharing one.
    EXPECT_EQ(created.failure, OpenFailure::Locked);
    EXPECT_EQ(readFileText(path_), "stored bytes");

    test::LogCapture capture;
    EXPECT_FALSE(openFileWithRetry(path_, kOpenCreate).valid());
    const std::string expected = "Can't create file '" + path_ + "'\r\n";
    EXPECT_NE(capture.waitForText(expected).find(expected), std::string::npos);
    EXPECT_EQ(readFileText(path_), "stored bytes");
}

TEST_F(OpenFile, FoldersAreNotFiles) {
    const OpenResult result = tryOpenFile(folder_.path(), kOpenRead);
    EXPECT_FALSE(result.handle.valid());
    // A folder gives the generic Other kind, with EISDIR kept in error.
    EXPECT_EQ(result.failure, OpenFailure::Other);
    EXPECT_EQ(result.error, EISDIR);
}

TEST_F(OpenFile, DescriptorsAreClosedOnExec) {
    for (const unsigned mode : {kOpenRead, kOpenWrite, kOpenReadWrite, kOpenCreate}) {
        SCOPED_TRACE(mode);
        FileHandle file = openFile(path_, mode);
        ASSERT_TRUE(file.valid());
        // FD_CLOEXEC must be set for every mode, so descriptors do not pass into a program started
        // by exec.
        EXPECT_NE(::fcntl(file.fd(), F_GETFD) & FD_CLOEXEC, 0);
    }
}

TEST_F(OpenFile, NameLongerThanTheSystemAllowsIsRefusedNotCut) {
    // A NAME_MAX-byte name is the longest allowed; this file exists so that a path silently cut
    // back to NAME_MAX would open and read it, making truncation visible.
    const std::string longest = folder_.file(std::string(NAME_MAX, 'n'));
    writeFileText(longest, "must not be reached");
    ASSERT_EQ(readFileText(longest), "must not be reached");

    test::LogCapture capture;
    // One byte more must give Refused with the logged reason, not an open of the shortened name.
    const OpenResult result = tryOpenFile(longest + "x", kOpenRead);
    EXPECT_EQ(result.failure, OpenFailure::Refused);
    EXPECT_NE(capture.waitForText("file name too long").find("Path refused (file name too long)"),
              std::string::npos);
}

TEST_F(OpenFile, PathLongerThanTheSystemAllowsIsRefusedNotCut) {
    // makeDeepPath creates the folders so the final path is PATH_MAX - 1 bytes, which leaves room
    // for the terminating NUL.
    const std::string longest = test::makeDeepPath(folder_.path(), PATH_MAX - 1);
    writeFileText(longest, "must not be reached");
    ASSERT_EQ(readFileText(longest), "must not be reached");

    test::LogCapture capture;
    // Both read and create are checked; the final read proves that create did not empty a file
    // under a shortened path.
    for (const unsigned mode : {kOpenRead, kOpenCreate}) {
        EXPECT_EQ(tryOpenFile(longest + "x", mode).failure, OpenFailure::Refused);
    }
    EXPECT_NE(capture.waitForText("path too long").find("Path refused (path too long)"),
              std::string::npos);
    EXPECT_EQ(readFileText(longest), "must not be reached");
}

// A default FileHandle holds no descriptor; every operation reports failure with -1 or false.
TEST(FileHandle, InvalidHandleFailsEveryOperation) {
    FileHandle file;
    char byte = 0;
    EXPECT_EQ(file.read(&byte, 1), -1);
    EXPECT_EQ(file.write(&byte, 1), -1);
    EXPECT_EQ(file.seek(0), -1);
    EXPECT_FALSE(file.setEndOfFile());
    EXPECT_FALSE(file.sync());
    EXPECT_FALSE(file.close());
}

TEST(FileHandle, SetEndOfFileCutsAtThePosition) {
    test::TempFolder folder;
    writeFileText(folder.file("f"), "abcdef");
    FileHandle file = openFile(folder.file("f"), kOpenReadWrite);
    ASSERT_TRUE(file.valid());
    // After the cut at 3, seeking to the end gives 3 and moving back one from there gives 2, so
    // seek returns the new absolute position.
    EXPECT_EQ(file.seek(3), 3);
    EXPECT_TRUE(file.setEndOfFile());
    EXPECT_EQ(file.seek(0, SeekOrigin::End), 3);
    EXPECT_EQ(file.seek(-1, SeekOrigin::Current), 2);
    EXPECT_TRUE(file.close());
    EXPECT_FALSE(file.valid());
    EXPECT_EQ(readFileText(folder.file("f")), "abc");
}

TEST(FileHandle, ReadWaitsForEveryByteOfAPartialTransfer) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    // FileHandle takes the raw pipe descriptors; O_CLOEXEC matches what openFile sets.
    FileHandle reading(ends[0]);
    FileHandle writing(ends[1]);
    std::thread writer([&writing] {
        writing.write("first", 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        writing.write("-second", 7);
        writing.close();
    });
    char buffer[32] = {};
    // The writer sends 5 bytes, pauses 50 ms, then sends 7 more; read of 12 must keep reading
    // across the pause instead of returning after the first 5.
    EXPECT_EQ(reading.read(buffer, 12), 12);
    EXPECT_EQ(std::string(buffer), "first-second");
    writer.join();
    // Once the writer has closed, read returns 0 for end of file, distinct from -1 for failure.
    EXPECT_EQ(reading.read(buffer, sizeof buffer), 0); // end of file
}

TEST(FileHandle, MovingTransfersOwnership) {
    test::TempFolder folder;
    writeFileText(folder.file("f"), "x");
    FileHandle first = openFile(folder.file("f"), kOpenRead);
    const int fd = first.fd();
    FileHandle second = std::move(first);
    // The moved-from handle becomes invalid, so only one handle owns the descriptor.
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.fd(), fd);
    first = std::move(second);
    EXPECT_EQ(first.fd(), fd);
    // fcntl still succeeds on fd after both moves, so neither move closed it.
    EXPECT_NE(::fcntl(fd, F_GETFD), -1);
}

// Share matrix: the second opener gets in only where the first allows it.
struct ShareCase {
    const char* name;
    unsigned first;
    unsigned second;
    bool second_opens;
};

void PrintTo(const ShareCase& c, std::ostream* os) {
    *os << c.name;
}

// Inherits OpenFile so each case starts with data.bin freshly written.
class ShareMatrix : public OpenFile, public testing::WithParamInterface<ShareCase> {};

TEST_P(ShareMatrix, SecondOpenerGetsInOnlyWhenTheFirstAllowsIt) {
    FileHandle first = openFile(path_, GetParam().first);
    ASSERT_TRUE(first.valid());

    OpenResult second = tryOpenFile(path_, GetParam().second);
    EXPECT_EQ(second.handle.valid(), GetParam().second_opens);
    if (!GetParam().second_opens) {
        EXPECT_EQ(second.failure, OpenFailure::Locked);
        // A first opener with create has already emptied the file, so the content check applies
        // only otherwise.
        if ((GetParam().first & kOpenCreate) == 0) {
            EXPECT_EQ(readFileText(path_), "stored bytes"); // a refused opener changes nothing
        }
        // The locks go with the handle.
        first.close();
        // After the first handle is closed, the same second mode that was refused must open.
        EXPECT_TRUE(openFile(path_, GetParam().second).valid());
    }
}

constexpr unsigned kExclusiveRead = kOpenRead | kOpenNoSharing;
constexpr unsigned kExclusiveWrite = kOpenWrite | kOpenNoSharing;

// Readers coexist with each other and with one writer; two openers with write access exclude each
// other; kOpenNoSharing on either side excludes the other opener; and every pairing with create
// fails.
INSTANTIATE_TEST_SUITE_P(
    Modes, ShareMatrix,
    testing::Values(ShareCase{"ReaderThenReader", kOpenRead, kOpenRead, true},
                    ShareCase{"ReaderThenWriter", kOpenRead, kOpenWrite, true},
                    ShareCase{"WriterThenReader", kOpenWrite, kOpenRead, true},
                    ShareCase{"ReaderThenReadWriter", kOpenRead, kOpenReadWrite, true},
                    ShareCase{"ReadWriterThenReader", kOpenReadWrite, kOpenRead, true},
                    ShareCase{"WriterThenWriter", kOpenWrite, kOpenWrite, false},
                    ShareCase{"WriterThenReadWriter", kOpenWrite, kOpenReadWrite, false},
                    ShareCase{"ReadWriterThenWriter", kOpenReadWrite, kOpenWrite, false},
                    ShareCase{"ReadWriterThenReadWriter", kOpenReadWrite, kOpenReadWrite, false},
                    ShareCase{"ExclusiveReaderThenReader", kExclusiveRead, kOpenRead, false},
                    ShareCase{"ReaderThenExclusiveReader", kOpenRead, kExclusiveRead, false},
                    ShareCase{"WriterThenExclusiveReader", kOpenWrite, kExclusiveRead, false},
                    ShareCase{"ExclusiveReaderThenExclusiveReader", kExclusiveRead, kExclusiveRead,
                              false},
                    ShareCase{"ExclusiveWriterThenReader", kExclusiveWrite, kOpenRead, false},
                    ShareCase{"ReaderThenExclusiveWriter", kOpenRead, kExclusiveWrite, false},
                    ShareCase{"CreatorThenReader", kOpenCreate, kOpenRead, false},
                    ShareCase{"ReaderThenCreator", kOpenRead, kOpenCreate, false},
                    ShareCase{"WriterThenCreator", kOpenWrite, kOpenCreate, false}),
    [](const testing::TestParamInfo<ShareCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace sonavirex
