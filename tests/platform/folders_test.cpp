/*
 * Checks how resolveFolders picks the seven application folders from an environment lookup, and
 * how ensureFolder creates a folder path. The parameterised suite turns a map of variables into
 * the lookup callback and compares each Folders field. The cases show three things. SONAVIREX_*
 * overrides win over XDG variables. XDG variables count only when absolute and non-empty.
 * HOME-based defaults apply otherwise, with Records and Exports always under the work folder.
 */
#include "platform/folders.h"
#include "support/temp_folder.h"

#include <map>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace sonavirex::platform {
namespace {

// One environment and the Folders it must resolve to; name becomes the suffix of the generated
// test name.
struct FolderCase {
    const char* name;
    std::map<std::string, std::string> environment;
    Folders expected;
};

class ResolveFolders : public testing::TestWithParam<FolderCase> {};

TEST_P(ResolveFolders, FollowsOverridesThenXdgThenHome) {
    const auto& env = GetParam().environment;
    // The lookup returns null for an unset name, which is how resolveFolders sees a missing
    // variable; the returned pointer stays valid because env outlives the call.
    const Folders folders = resolveFolders([&env](const char* name) -> const char* {
        const auto found = env.find(name);
        return found == env.end() ? nullptr : found->second.c_str();
    });
    const Folders& expected = GetParam().expected;
    EXPECT_EQ(folders.config, expected.config);
    EXPECT_EQ(folders.data, expected.data);
    EXPECT_EQ(folders.work, expected.work);
    EXPECT_EQ(folders.records, expected.records);
    EXPECT_EQ(folders.exports, expected.exports);
    EXPECT_EQ(folders.cache, expected.cache);
    EXPECT_EQ(folders.runtime, expected.runtime);
}

// In HomeOnly the runtime folder falls under the cache folder. In Xdg the trailing slash of the
// data value is not doubled, and work stays under HOME because no XDG variable moves it. In
// RelativeXdgIsIgnored a relative or empty value falls back to the HOME default, runtime included.
INSTANTIATE_TEST_SUITE_P(
    Environments, ResolveFolders,
    testing::Values(FolderCase{"HomeOnly",
                               {{"HOME", "/home/ana"}},
                               {"/home/ana/.config/Sonavirex", "/home/ana/.local/share/Sonavirex",
                                "/home/ana/Sonavirex", "/home/ana/Sonavirex/Records",
                                "/home/ana/Sonavirex/Exports", "/home/ana/.cache/Sonavirex",
                                "/home/ana/.cache/Sonavirex/runtime"}},
                    FolderCase{"Xdg",
                               {{"HOME", "/home/ana"},
                                {"XDG_CONFIG_HOME", "/cfg"},
                                {"XDG_DATA_HOME", "/data/"},
                                {"XDG_CACHE_HOME", "/var/cache/ana"},
                                {"XDG_RUNTIME_DIR", "/run/user/1000"}},
                               {"/cfg/Sonavirex", "/data/Sonavirex", "/home/ana/Sonavirex",
                                "/home/ana/Sonavirex/Records", "/home/ana/Sonavirex/Exports",
                                "/var/cache/ana/Sonavirex", "/run/user/1000"}},
                    FolderCase{"RelativeXdgIsIgnored",
                               {{"HOME", "/h"},
                                {"XDG_CONFIG_HOME", "cfg"},
                                {"XDG_CACHE_HOME", ""},
                                {"XDG_RUNTIME_DIR", "run"}},
                               {"/h/.config/Sonavirex", "/h/.local/share/Sonavirex", "/h/Sonavirex",
                                "/h/Sonavirex/Records", "/h/Sonavirex/Exports",
                                "/h/.cache/Sonavirex", "/h/.cache/Sonavirex/runtime"}},
                    FolderCase{"OverridesWin",
                               {{"HOME", "/h"},
                                {"XDG_CONFIG_HOME", "/cfg"},
                                {"XDG_RUNTIME_DIR", "/run/user/0"},
                                {"SONAVIREX_CONFIG_DIR", "/t/config"},
                                {"SONAVIREX_DATA_DIR", "/t/data"},
                                {"SONAVIREX_WORK_DIR", "/t/work"},
                                {"SONAVIREX_CACHE_DIR", "/t/cache"},
                                {"SONAVIREX_RUNTIME_DIR", "/t/run"}},
                               {"/t/config", "/t/data", "/t/work", "/t/work/Records",
                                "/t/work/Exports", "/t/cache", "/t/run"}}),
    [](const testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

// ensureFolder builds every missing parent and applies the given mode. It accepts a folder that
// already exists, and it returns false when a path component is a plain file or when the path is
// empty.
TEST(EnsureFolder, CreatesMissingParentsAndRefusesAFile) {
    test::TempFolder root;
    const std::string deep = root.file("a/b/c");
    EXPECT_TRUE(ensureFolder(deep, 0700));
    struct stat info {};
    ASSERT_EQ(::stat(deep.c_str(), &info), 0);
    // Only the permission bits are compared, so the file-type bits in st_mode do not matter.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(ensureFolder(deep)) << "an existing folder is fine";

    test::writeFileText(root.file("plain"), "x");
    EXPECT_FALSE(ensureFolder(root.file("plain")));
    // A file in the middle of the path fails too, not only as the last component.
    EXPECT_FALSE(ensureFolder(root.file("plain/below")));
    EXPECT_FALSE(ensureFolder(""));
}

} // namespace
} // namespace sonavirex::platform
