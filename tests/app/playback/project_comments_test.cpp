// The comments of an opened project go back where they came from: a loose
// project's ".SXSUB" (in whatever case it was spelt), or into a container;
// the comments already there are never lost, a damaged file is kept before
// it is overwritten, and a save that cannot be done says so and changes
// nothing on disk.
#include "app/playback/playback_player.h"
#include "app/playback/project_comments.h"
#include "storage/comments/comments_file.h"
#include "storage/container/container_locator.h"
#include "storage/container/project_container.h"
#include "support/temp_folder.h"
#include "tools/project_fixture.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

namespace fs = std::filesystem;

storage::CommentItem comment(uint32_t start_ms, const char16_t* text) {
    storage::CommentItem item;
    item.start_ms = start_ms;
    item.duration_ms = 3000;
    item.text = text;
    item.x = 0.25f;
    item.y = 0.75f;
    return item;
}

void writeComments(const std::string& path, const std::vector<storage::CommentItem>& items) {
    const std::vector<uint8_t> bytes = storage::encodeCommentsFile(items);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<storage::CommentItem> commentsIn(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    return storage::decodeCommentsFile(bytes.data(), bytes.size()).comments;
}

std::vector<std::u16string> textsIn(const std::string& path) {
    std::vector<std::u16string> texts;
    for (const storage::CommentItem& item : commentsIn(path)) {
        texts.push_back(item.text);
    }
    return texts;
}

storage::ProjectFiles looseFiles(const std::string& base) {
    storage::ProjectFiles files;
    files.name = fs::path(base).filename().string();
    files.settings = base + ".SXProj";
    files.audio = base + ".SXA";
    return files;
}

struct LooseCase {
    const char* name;
    const char* existing_extension; // "" : the project has no comments yet
    bool damaged;                   // a third block with a MODE of 9, a fourth after it
    std::vector<std::u16string> texts_after_save;
    bool keeps_damaged_copy;
};

TEST(ProjectComments, LooseProjectSavesBesideItsSettingsKeepingWhatWasThere) {
    const LooseCase cases[] = {
        {"no comments yet", "", false, {u"added"}, false},
        {"canonical name", ".SXSUB", false, {u"first", u"second", u"added"}, false},
        {"other case spelling", ".SXSub", false, {u"first", u"second", u"added"}, false},
        {"damaged after two", ".SXSUB", true, {u"first", u"second", u"added"}, true},
    };
    for (const LooseCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        const std::string base = folder.file("P");
        const std::string existing = base + c.existing_extension;
        if (*c.existing_extension != '\0') {
            std::vector<storage::CommentItem> items = {comment(500, u"first"),
                                                       comment(1500, u"second")};
            if (c.damaged) {
                items.push_back(comment(1600, u"bad mode"));
                items.back().mode = 9;
                items.push_back(comment(1700, u"after the damage"));
            }
            writeComments(existing, items);
        }
        const CommentsHome home = commentsHomeOf(looseFiles(base));
        EXPECT_TRUE(home.container.empty());
        EXPECT_EQ(home.file, *c.existing_extension ? existing : base + ".SXSUB");

        storage::CommentStore store;
        ProjectComments comments;
        comments.open(store, home);
        EXPECT_EQ(!comments.damage().empty(), c.keeps_damaged_copy);
        // Nothing changed: nothing written.
        const CommentsSaveResult unchanged = comments.save(store);
        EXPECT_FALSE(unchanged.saved);
        EXPECT_TRUE(unchanged.notice.empty());

        store.add(comment(0, u"added"), 1800);
        const CommentsSaveResult saved = comments.save(store);
        EXPECT_TRUE(saved.saved) << saved.notice;
        EXPECT_NE(saved.notice.find(home.file), std::string::npos) << saved.notice;
        EXPECT_EQ(textsIn(home.file), c.texts_after_save);
        EXPECT_EQ(store.changeCount(), 0);
        // Exactly one comments file, under the name it had.
        int files = 0;
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            files += entry.path().extension() == c.existing_extension ||
                     entry.path().extension() == ".SXSUB";
        }
        EXPECT_EQ(files, 1);
        EXPECT_EQ(fs::exists(home.file + ".damaged"), c.keeps_damaged_copy);
        if (c.keeps_damaged_copy) {
            EXPECT_NE(saved.notice.find(".damaged"), std::string::npos);
            // The copy is the original: what came after the damage is still in it.
            std::ifstream copy(home.file + ".damaged", std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(copy), {}};
            EXPECT_NE(bytes.find(std::string("a\0f\0t\0e\0r\0", 10)), std::string::npos);
        }
        // Added at 1.8 s.
        const std::vector<storage::CommentItem> after = commentsIn(home.file);
        ASSERT_FALSE(after.empty());
        EXPECT_EQ(after.back().start_ms, 1800u);
    }
}

TEST(ProjectComments, SaveThatCannotBeDoneSaysSoAndChangesNothing) {
    test::TempFolder folder;
    const std::string base = folder.file("P");
    // A folder where the comments file would go: it can never be replaced.
    fs::create_directory(base + ".SXSUB");
    storage::CommentStore store;
    ProjectComments comments;
    comments.open(store, commentsHomeOf(looseFiles(base)));
    store.add(comment(0, u"kept in memory"), 100);
    const CommentsSaveResult result = comments.save(store);
    EXPECT_TRUE(result.failed);
    EXPECT_FALSE(result.saved);
    EXPECT_NE(result.notice.find("could not be saved"), std::string::npos) << result.notice;
    EXPECT_EQ(store.changeCount(), 1) << "the change stays to be saved";
    EXPECT_TRUE(fs::is_directory(base + ".SXSUB"));
}

// A container: comments edited while it plays go back into it when the
// player closes it, through the real player; a container in use elsewhere
// keeps its members and the comments land in a named copy.
class ContainerComments : public ::testing::Test {
protected:
    void SetUp() override {
        storage::registerContainerLocator(folder_.file("cache"));
        test::ProjectSpec spec;
        spec.seconds = 1.0;
        const std::string loose = test::writeSceneProject(folder_.path(), "C", spec);
        ASSERT_FALSE(loose.empty());
        writeComments(folder_.file("C.SXSUB"), {comment(200, u"packed")});
        ASSERT_TRUE(storage::createContainer(folder_.file("C"), folder_.file("C")));
        container_ = folder_.file("C.Sonavirex");
    }

    bool waitIdle(PlaybackPlayer& player) {
        for (int i = 0; i < 3000 && !player.idle(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return player.idle();
    }

    std::vector<std::u16string> containerTexts() {
        storage::CProjectContainer container;
        std::vector<uint8_t> bytes;
        if (!container.open(container_) ||
            !container.readMember(storage::MemberType::Comments, bytes)) {
            return {};
        }
        std::vector<std::u16string> texts;
        for (const auto& item : storage::decodeCommentsFile(bytes.data(), bytes.size()).comments) {
            texts.push_back(item.text);
        }
        return texts;
    }

    test::TempFolder folder_;
    std::string container_;
};

TEST_F(ContainerComments, EditsGoBackIntoTheContainerWhenItCloses) {
    PlaybackPlayer player;
    player.load(container_, engine::EngineSettings{});
    ASSERT_TRUE(waitIdle(player));
    ASSERT_TRUE(player.loaded()) << player.loadError();
    EXPECT_TRUE(player.projectIsContainer());
    ASSERT_EQ(player.commentStore().items().size(), 1u);
    player.commentStore().add(comment(0, u"while playing"), 700);

    // An explicit save says where the comments go; the container is read in place.
    player.saveComments();
    ASSERT_TRUE(waitIdle(player));
    uint64_t count = 0;
    EXPECT_NE(player.commentsNotice(count).find("when the project closes"), std::string::npos);
    EXPECT_EQ(containerTexts(), std::vector<std::u16string>{u"packed"});

    player.unload();
    ASSERT_TRUE(waitIdle(player));
    EXPECT_NE(player.commentsNotice(count).find("saved into the project container"),
              std::string::npos)
        << player.commentsNotice(count);
    EXPECT_EQ(containerTexts(), (std::vector<std::u16string>{u"packed", u"while playing"}));
    storage::CProjectContainer reopened;
    EXPECT_TRUE(reopened.open(container_));

    // Opened again: the comments are there at their time.
    player.load(container_, engine::EngineSettings{});
    ASSERT_TRUE(waitIdle(player));
    const auto items = player.commentStore().items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items.back().start_ms, 700u);
}

TEST_F(ContainerComments, ContainerInUseElsewhereKeepsItsMembersAndACopyIsMade) {
    {
        PlaybackPlayer player;
        player.load(container_, engine::EngineSettings{});
        ASSERT_TRUE(waitIdle(player));
        ASSERT_TRUE(player.loaded()) << player.loadError();
        player.commentStore().add(comment(0, u"not lost"), 300);
        // Another program holds the container: no exclusive use for the update.
        const int other = ::open(container_.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(other, 0);
        ASSERT_EQ(::flock(other, LOCK_SH), 0);
        player.unload();
        ASSERT_TRUE(waitIdle(player));
        ::close(other);
        uint64_t count = 0;
        const std::string notice = player.commentsNotice(count);
        EXPECT_NE(notice.find("could not be written into the project container"), std::string::npos)
            << notice;
        EXPECT_EQ(containerTexts(), std::vector<std::u16string>{u"packed"});
        const size_t at = notice.find("kept in '");
        ASSERT_NE(at, std::string::npos) << notice;
        const std::string copy = notice.substr(at + 9, notice.size() - at - 10);
        EXPECT_EQ(textsIn(copy), (std::vector<std::u16string>{u"packed", u"not lost"}));
    }
}

} // namespace
} // namespace sonavirex::app
