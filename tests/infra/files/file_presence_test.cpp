/*
 * Checks fileExists and removeFile on a real temporary folder, where every test starts with one
 * small file written by the fixture. The presence tests compare fileExists with a raw stat through
 * statFinds, so a case where stat finds a path but fileExists is false shows a text being rejected
 * that the kernel would resolve. The removal tests check both the result on disk and what the
 * shared log capture received.
 */
#include "file_test_support.h"
#include "infra/files/file_presence.h"
#include "support/datagram_listener.h"
#include "support/temp_folder.h"

#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

// A raw stat with no scheme handling, used as the kernel's own view of a path; it is true for
// files and folders alike.
bool statFinds(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

class FilePresence : public testing::Test {
protected:
    FilePresence() { test::writeFileText(path_, "x"); }

    test::TempFolder folder_;
    // Computed from folder_, so it must stay declared after folder_.
    const std::string path_ = folder_.file("present.SXProj");
};

TEST_F(FilePresence, FindsFilesAndFolders) {
    EXPECT_TRUE(fileExists(path_));
    EXPECT_TRUE(fileExists("file://" + path_));
    EXPECT_TRUE(fileExists(folder_.path()));
    EXPECT_FALSE(fileExists(folder_.file("absent.SXProj")));
    // An empty path is reported absent.
    EXPECT_FALSE(fileExists(""));
}

TEST_F(FilePresence, NetworkAddressesNeverExist) {
    // Local names that a plain look-up of these texts would find, so a
    // missing check cannot hide behind a failing stat.
    test::CurrentFolder here(folder_.path());
    ASSERT_TRUE(here.ok());
    // Every case variant of the scheme must be refused, so the scheme check cannot be
    // case-sensitive.
    for (const char* scheme : {"http:", "https:", "HTTPS:", "Http:"}) {
        ::mkdir(scheme, 0755);
        ::mkdir((std::string(scheme) + "/host").c_str(), 0755);
        test::writeFileText(std::string(scheme) + "/host/x", "local");
        const std::string address = std::string(scheme) + "//host/x";
        SCOPED_TRACE(address);
        ASSERT_TRUE(statFinds(address));
        EXPECT_FALSE(fileExists(address));
    }
    const std::string double_slash = "/" + path_; // the same file to the kernel
    ASSERT_TRUE(statFinds(double_slash));
    // fileExists must refuse the leading double slash even though stat resolves it.
    EXPECT_FALSE(fileExists(double_slash));
}

TEST_F(FilePresence, RemovingDeletesTheFile) {
    EXPECT_TRUE(removeFile(path_));
    EXPECT_FALSE(statFinds(path_));
}

TEST_F(FilePresence, RemovingAcceptsAFileAddress) {
    EXPECT_TRUE(removeFile("file://" + path_));
    EXPECT_FALSE(statFinds(path_));
}

TEST_F(FilePresence, AMissingFileCountsAsRemoved) {
    test::LogCapture capture;
    // A missing file counts as success, and nothing at all is logged for it.
    EXPECT_TRUE(removeFile(folder_.file("absent")));
    EXPECT_EQ(capture.text(), "");
}

TEST_F(FilePresence, AFolderIsNotRemovedAndTheFailureIsLogged) {
    test::LogCapture capture;
    EXPECT_FALSE(removeFile(folder_.path()));
    EXPECT_TRUE(statFinds(folder_.path()));
    const std::string expected = "Can't delete '" + folder_.path() + "'\r\n";
    // The expected line ends in CR LF; find is used so that other captured lines around it do not
    // matter.
    EXPECT_NE(capture.waitForText(expected).find(expected), std::string::npos);
}

} // namespace
} // namespace sonavirex
