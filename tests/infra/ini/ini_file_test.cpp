/*
 * Tests the path-based INI functions, which read and write typed values in a file on disk. A write
 * keeps the file's other keys, and a read returns the default when the file or key is absent. The
 * cases fix the stored text of each type, the cutting of long strings and the refusal of
 * non-finite reals. They also check that a file that cannot be read is kept, that a missing folder
 * fails, that the process locale has no effect, and that two processes writing at once lose no
 * key.
 */
#include "infra/ini/ini_file.h"
#include "support/comma_locale.h"
#include "support/temp_folder.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

using test::readFileText;
using test::writeFileText;

// Each test gets a fresh temporary folder and a path inside it; nothing creates the file until a
// write does.
class IniFile : public testing::Test {
protected:
    test::TempFolder folder_;
    const std::string path_ = folder_.file("Sonavirex.INI");
};

TEST_F(IniFile, TypedValuesRoundTrip) {
    EXPECT_TRUE(iniWriteInt(path_, "BF.Offline", "SR[sps]", 96000));
    EXPECT_TRUE(iniWriteInt(path_, "Big", "Stamp", INT64_MIN));
    EXPECT_TRUE(iniWriteReal(path_, "METEO", "P[kPa]", 101.325));
    EXPECT_TRUE(iniWriteBool(path_, "Settings", "BtnZoom", true));
    EXPECT_TRUE(iniWriteString(path_, "Settings", "RecordFolder", " /data/with blanks "));

    EXPECT_EQ(iniReadInt(path_, "bf.offline", "sr[SPS]", 0), 96000);
    EXPECT_EQ(iniReadInt64(path_, "Big", "Stamp", 0), INT64_MIN);
    EXPECT_DOUBLE_EQ(iniReadReal(path_, "METEO", "P[kPa]", 0), 101.325);
    EXPECT_TRUE(iniReadBool(path_, "Settings", "BtnZoom", false));
    std::string folder;
    EXPECT_TRUE(iniReadString(path_, "Settings", "RecordFolder", folder, 276, ""));
    EXPECT_EQ(folder, " /data/with blanks ");
    // Sections and keys keep the spelling of their write, with CRLF line ends, reals with six
    // decimals and a bool as 1; a string with outer blanks is quoted so the trim on reading keeps
    // them.
    EXPECT_EQ(readFileText(path_), "[BF.Offline]\r\nSR[sps]=96000\r\n"
                                   "[Big]\r\nStamp=-9223372036854775808\r\n"
                                   "[METEO]\r\nP[kPa]=101.325000\r\n"
                                   "[Settings]\r\nBtnZoom=1\r\n"
                                   "RecordFolder=\" /data/with blanks \"\r\n");
}

TEST_F(IniFile, MissingFileAndKeyGiveTheDefault) {
    EXPECT_EQ(iniReadInt(path_, "Settings", "MPRR", 25), 25);
    std::string text;
    // The result is false when the key is missing and the default is empty, and true when a
    // non-empty default is copied.
    EXPECT_FALSE(iniReadString(path_, "Settings", "NamePrefix", text, 63, ""));
    EXPECT_TRUE(iniReadString(path_, "Settings", "NamePrefix", text, 63, "SX"));
    EXPECT_EQ(text, "SX");
    EXPECT_EQ(readIniFile(path_).status, IniReadStatus::Missing);
}

TEST_F(IniFile, LongStringsAreCutToTheBufferOnACharacterBoundary) {
    writeFileText(path_, "[S]\nk=ab\xC3\xA9xyz\n");
    std::string text;
    iniReadString(path_, "S", "k", text, 4, ""); // room for three bytes
    EXPECT_EQ(text, "ab");                       // never half of the 2-byte character
    // Size 5 leaves room for four bytes, enough for the whole two-byte character and nothing after
    // it.
    iniReadString(path_, "S", "k", text, 5, "");
    EXPECT_EQ(text, "ab\xC3\xA9");
}

TEST_F(IniFile, NonFiniteRealsAreRefusedAndTheFileKept) {
    writeFileText(path_, "[S]\nx=1.000000\n");
    EXPECT_FALSE(iniWriteReal(path_, "S", "x", std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(iniWriteReal(path_, "S", "x", std::numeric_limits<double>::infinity()));
    EXPECT_EQ(readFileText(path_), "[S]\nx=1.000000\n");
}

TEST_F(IniFile, AFileThatCannotBeReadIsNeverOverwritten) {
    if (::geteuid() == 0) {
        // Root reads anything; make the file unreadable as a folder instead.
        ::mkdir(path_.c_str(), 0755);
        EXPECT_FALSE(iniWriteInt(path_, "S", "k", 1));
        struct stat info {};
        EXPECT_EQ(::stat(path_.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        return;
    }
    // The file is made write-only so that only the read can fail; its mode is restored before the
    // content is compared.
    writeFileText(path_, "[S]\nk=1\n");
    ::chmod(path_.c_str(), 0200);
    EXPECT_FALSE(iniWriteInt(path_, "S", "other", 2));
    ::chmod(path_.c_str(), 0600);
    EXPECT_EQ(readFileText(path_), "[S]\nk=1\n");
}

TEST_F(IniFile, AWriteIntoAMissingFolderFailsAndSaysSo) {
    EXPECT_FALSE(iniWriteInt(folder_.file("no/such/folder.ini"), "S", "k", 1));
}

TEST_F(IniFile, NumbersStayInTheCLocaleUnderACommaLocale) {
    test::CommaLocale comma;
    if (!comma.ok()) {
        GTEST_SKIP() << "no comma-decimal locale could be made";
    }
    EXPECT_TRUE(iniWriteReal(path_, "Settings", "Weighting[s]", 0.125));
    EXPECT_EQ(readFileText(path_), "[Settings]\r\nWeighting[s]=0.125000\r\n");
    EXPECT_DOUBLE_EQ(iniReadReal(path_, "Settings", "Weighting[s]", 0), 0.125);
}

// Each writer sets its own keys, one cycle each, at the same time as the
// other process. A lost update would drop some of the other's keys.
TEST_F(IniFile, TwoProcessesWritingOneFileLoseNothing) {
    constexpr int kKeys = 60;
    const auto writeKeys = [&](const char* section) {
        bool ok = true;
        for (int i = 0; i < kKeys; ++i) {
            // The write comes before && ok so that one failure does not skip the later keys.
            ok = iniWriteInt(path_, section, "Key" + std::to_string(i), i) && ok;
        }
        return ok;
    };
    // The child writes its section while the parent writes its own. It leaves through _exit, which
    // skips the framework's exit handlers, and reports only through its exit status.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(writeKeys("Child") ? 0 : 1);
    }
    const bool parent_ok = writeKeys("Parent");
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(parent_ok);

    // Both sections must hold all 60 keys with their values; a write based on a copy read before
    // the other process's write would lose that process's keys.
    const IniSnapshot snapshot = readIniFile(path_);
    ASSERT_EQ(snapshot.status, IniReadStatus::Read);
    EXPECT_EQ(snapshot.document.keys("Child").size(), size_t{kKeys});
    EXPECT_EQ(snapshot.document.keys("Parent").size(), size_t{kKeys});
    for (int i = 0; i < kKeys; ++i) {
        EXPECT_EQ(iniInt(snapshot.document, "Child", "Key" + std::to_string(i), -1), i);
        EXPECT_EQ(iniInt(snapshot.document, "Parent", "Key" + std::to_string(i), -1), i);
    }
}

} // namespace
} // namespace sonavirex
