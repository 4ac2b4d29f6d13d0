#include "infra/files/directory_search.h"
#include "support/temp_folder.h"

#include <set>
#include <string>
#include <sys/stat.h>
#include <utility>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

class DirectorySearchTest : public testing::Test {
protected:
    DirectorySearchTest() {
        // "~~nodot" has no dot, so "~~*.*" must skip it, and the folder "~~dir.x" must be reported
        // with isDirectory true.
        for (const char* name : {"~~a.SXM", "~~b.SXA", "c.txt", "~~nodot"}) {
            test::writeFileText(folder_.file(name), name);
        }
        ::mkdir(folder_.file("~~dir.x").c_str(), 0755);
    }

    // (name, is folder) of every match; also checks path() on the way.
    std::set<std::pair<std::string, bool>> found(const std::string& pattern,
                                                 const std::string& folder) {
        std::set<std::pair<std::string, bool>> entries;
        DirectorySearch search;
        for (bool more = search.begin(pattern); more; more = search.next()) {
            entries.emplace(search.name(), search.isDirectory());
            EXPECT_EQ(search.path(), folder + "/" + search.name());
        }
        EXPECT_FALSE(search.active());
        return entries;
    }

    test::TempFolder folder_;
};

TEST_F(DirectorySearchTest, ReportsEveryMatchingEntryOnce) {
    const std::set<std::pair<std::string, bool>> expected = {
        {"~~a.SXM", false}, {"~~b.SXA", false}, {"~~dir.x", true}};
    EXPECT_EQ(found(folder_.path() + "/~~*.*", folder_.path()), expected);
}

TEST_F(DirectorySearchTest, AcceptsAFileAddress) {
    const std::set<std::pair<std::string, bool>> expected = {{"c.txt", false}};
    EXPECT_EQ(found("file://" + folder_.path() + "/*.txt", folder_.path()), expected);
}

TEST_F(DirectorySearchTest, FindsNothingWhereNothingMatches) {
    // Covers no match, a missing folder, a trailing slash with no name part, an https address and
    // a path that starts with two slashes.
    for (const std::string& pattern :
         {folder_.path() + "/*.none", folder_.file("missing/*"), folder_.path() + "/",
          std::string("https://host/*"), std::string("//host/share/*")}) {
        SCOPED_TRACE(pattern);
        DirectorySearch search;
        EXPECT_FALSE(search.begin(pattern));
        EXPECT_FALSE(search.active());
        EXPECT_FALSE(search.next());
    }
}

// end may be called on a search that never began, and calling it twice does nothing.
TEST_F(DirectorySearchTest, EndingASearchThatNeverBeganDoesNothing) {
    DirectorySearch search;
    search.end();
    search.end();
    EXPECT_FALSE(search.active());
    EXPECT_FALSE(search.next());
}

// After end, begin works again and name gives the first match of the new pattern.
TEST_F(DirectorySearchTest, EndStopsASearchHalfWay) {
    DirectorySearch search;
    ASSERT_TRUE(search.begin(folder_.path() + "/*"));
    search.end();
    EXPECT_FALSE(search.active());
    EXPECT_FALSE(search.next());
    EXPECT_TRUE(search.begin(folder_.path() + "/c.*")); // usable again
    EXPECT_EQ(search.name(), "c.txt");
}

} // namespace
} // namespace sonavirex
