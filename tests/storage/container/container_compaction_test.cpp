// Compaction of a container that updates have left with dead space: the
// members read back the same from a shorter file; a compaction cancelled at
// any write, a locked or an invalid container leave the file as it was.
#include "storage/container/container_compaction.h"
#include "storage/container/project_container.h"
#include "storage/project/project_file.h"
#include "support/temp_folder.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace sonavirex::storage {
namespace {

namespace fs = std::filesystem;

// Deterministic content from a seeded Mersenne Twister: the same n and seed always give the same
// bytes, so a test can regenerate what it expects, as the final Comments check does with
// randomBytes(5, 5).
std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(random());
    }
    return bytes;
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete when the function returns; an existing file is truncated.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file leaves the stream failed, so the iterator range is empty and the result is an
    // empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ProjectInfo validInfo() {
    ProjectInfo info;
    info.time = "04:25:18";
    info.date = "12/10/26";
    info.micArrayId = 1;
    info.duration_s = 5.0;
    info.sampleRate_hz = 48000;
    info.frameSize = 1024;
    info.soundSpeed_mps = 343.0;
    info.baseDistance_m = 2.0;
    info.camera.valid = true;
    info.camera.width = 640;
    info.camera.height = 480;
    info.camera.frameRate = 30;
    return info;
}

// A container updated three times: its comments member grew each time.
std::string updatedContainer(const test::TempFolder& folder, const std::string& name) {
    // Each loose file gets its own seed, so no two members share content and a mixed-up member
    // would show in the comparisons.
    const std::string base = folder.file(name);
    writeBytes(base + ".AVI", randomBytes(30000, 1));
    writeBytes(base + ".SXA", randomBytes(90001, 2));
    writeBytes(base + ".SXM", randomBytes(300, 3));
    writeBytes(base + ".BMP", randomBytes(777, 4));
    // EXPECT rather than ASSERT, because gtest's fatal assertions only work in functions returning
    // void.
    EXPECT_TRUE(writeSessionProjectFile(base + ".SXProj", validInfo()));
    EXPECT_TRUE(createContainer(base, base));
    // Each comments version is larger than the one before (1000, then 70000, then 200000 bytes),
    // and seeding with the size makes every version differ; the test expects the replaced versions
    // to become the dead space that compaction removes.
    for (const size_t size : {1000u, 70000u, 200000u}) {
        writeBytes(folder.file("c.SXSUB"), randomBytes(size, uint32_t(size)));
        EXPECT_TRUE(
            updateContainer(base + ".Sonavirex", {{MemberType::Comments, folder.file("c.SXSUB")}}));
    }
    return base + ".Sonavirex";
}

// One entry per member type, in type order, with an empty vector for a type the container lacks,
// so two containers compare equal only if every member reads back the same.
std::vector<std::vector<uint8_t>> members(const std::string& path) {
    CProjectContainer c;
    EXPECT_TRUE(c.open(path));
    std::vector<std::vector<uint8_t>> all;
    for (uint32_t t = 0; t < kMemberTypes; ++t) {
        std::vector<uint8_t> bytes;
        c.readMember(static_cast<MemberType>(t), bytes);
        all.push_back(bytes);
    }
    return all;
}

TEST(ContainerCompaction, DeadSpaceIsReclaimedAndMembersStayTheSame) {
    test::TempFolder folder;
    const std::string path = updatedContainer(folder, "U");
    const auto before = members(path);
    const uint64_t length = fs::file_size(path);
    const CompactionResult result = compactContainer(path);
    ASSERT_TRUE(result.ok) << result.why;
    EXPECT_EQ(result.before, length);
    EXPECT_EQ(result.after, fs::file_size(path));
    // The file must shrink by more than 200000 bytes, the size of the largest comments version.
    EXPECT_LT(result.after, length - 200000) << "the three old tails are gone";
    EXPECT_EQ(members(path), before);
    EXPECT_FALSE(fs::exists(path + ".compact"));
    CProjectContainer c;
    ASSERT_TRUE(c.open(path));
    // The reopened container's length() must agree with the shortened file, so the trailer was
    // rewritten for the new layout.
    EXPECT_EQ(c.length(), result.after);
    EXPECT_DOUBLE_EQ(c.projectInfo()->duration_s, 5.0);

    // Nothing left to reclaim: the file is not rewritten.
    const auto bytes = readBytes(path);
    const CompactionResult again = compactContainer(path);
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.after, again.before);
    // Byte-for-byte equality shows the second run left the file untouched.
    EXPECT_EQ(readBytes(path), bytes);
    // And it can be updated again as before.
    writeBytes(folder.file("c.SXSUB"), randomBytes(5, 5));
    EXPECT_TRUE(updateContainer(path, {{MemberType::Comments, folder.file("c.SXSUB")}}));
    EXPECT_EQ(members(path)[size_t(MemberType::Comments)], randomBytes(5, 5));
}

TEST(ContainerCompaction, CancelledAtAnyWriteLeavesTheContainerAsItWas) {
    test::TempFolder folder;
    const std::string path = updatedContainer(folder, "K");
    const auto bytes = readBytes(path);
    // Writes are counted on a copy, so the container at path is still uncompacted when the loop
    // starts.
    int writes = 0;
    {
        const std::string copy = folder.file("count.Sonavirex");
        fs::copy_file(path, copy);
        // The callback runs for each write and returns true to go on; the comma expression counts
        // the call and still returns true.
        ASSERT_TRUE(compactContainer(copy, [&](int) { return ++writes, true; }).ok);
    }
    ASSERT_GT(writes, 3);
    for (int k = 1; k <= writes; ++k) {
        int n = 0;
        // Returns false only on the k-th call: with k = 1 the first write is cancelled, and with k
        // = writes the last one is.
        const CompactionResult result = compactContainer(path, [&](int) { return ++n != k; });
        EXPECT_FALSE(result.ok) << k;
        EXPECT_EQ(result.why, "cancelled") << k;
        // Because every cancelled run leaves path unchanged, each k starts from the same
        // uncompacted file.
        EXPECT_TRUE(readBytes(path) == bytes) << k;
        EXPECT_FALSE(fs::exists(path + ".compact")) << k;
    }
}

TEST(ContainerCompaction, RefusedContainersAreLeftAlone) {
    test::TempFolder folder;
    const std::string path = updatedContainer(folder, "L");
    const auto bytes = readBytes(path);
    {
        // A second descriptor takes an exclusive flock for the duration of the call; compaction is
        // expected to refuse with an "in use" reason, and close releases the lock.
        const int holder = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(::flock(holder, LOCK_EX), 0);
        const CompactionResult locked = compactContainer(path);
        EXPECT_FALSE(locked.ok);
        EXPECT_NE(locked.why.find("in use"), std::string::npos) << locked.why;
        ::close(holder);
    }
    // Random bytes carry no valid trailer, so the file must be refused and left exactly as
    // written.
    writeBytes(folder.file("junk.Sonavirex"), randomBytes(5000, 7));
    const CompactionResult junk = compactContainer(folder.file("junk.Sonavirex"));
    EXPECT_FALSE(junk.ok);
    EXPECT_NE(junk.why.find("not a valid container"), std::string::npos) << junk.why;
    EXPECT_EQ(readBytes(folder.file("junk.Sonavirex")), randomBytes(5000, 7));
    EXPECT_FALSE(compactContainer(folder.file("missing.Sonavirex")).ok);
    EXPECT_TRUE(readBytes(path) == bytes);
}

} // namespace
} // namespace sonavirex::storage
