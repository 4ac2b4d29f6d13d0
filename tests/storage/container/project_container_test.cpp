/*
 * Packs loose project files into a .Sonavirex container with createContainer, opens it with
 * CProjectContainer, which finds the last valid trailer and reads members by type, and changes it
 * with updateContainer, which replaces or drops small members while the media entries stay put.
 * openContainerProject extracts members into a cache folder whose names follow the container's
 * content. The trailer and info-record codecs are tested directly: encoded bytes are damaged one
 * field or byte at a time, and trailerProblem or infoRecordProblem must report a problem.
 * Interrupted updates and trailing junk must still leave a readable container.
 */
#include "storage/container/project_container.h"
#include "storage/project/mic_array_ids.h"
#include "storage/project/project_file.h"
#include "support/temp_folder.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include <gtest/gtest.h>

namespace sonavirex::storage {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(random());
    }
    return bytes;
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The duration parameter lets the update test write a settings file that differs from the packed
// one (7.5 instead of 5.0) and see it read back.
ProjectInfo validInfo(double duration_s = 5.0) {
    ProjectInfo info;
    info.time = "04:25:18";
    info.date = "12/10/26";
    info.fileTime = 134098000000000000;
    info.micArrayId = kMicArrayKV16A;
    info.duration_s = duration_s;
    info.sampleRate_hz = 48000;
    info.frameSize = 1024;
    info.soundSpeed_mps = 343.0;
    info.baseDistance_m = 2.0;
    info.camera.valid = true;
    info.camera.width = 640;
    info.camera.height = 480;
    info.camera.frameRate = 30;
    info.encoderName = "libx264";
    info.encoderThreads = 1;
    return info;
}

// A loose project base.* with the given members.
struct LooseProject {
    // By default levels are written and comments are not; the packing test expects 6 entries for
    // such a project and 7 when comments are added.
    explicit LooseProject(const std::string& base, bool comments = false, bool levels = true)
        : base(base) {
        video = randomBytes(10000, 1);
        audio = randomBytes(50001, 2);
        thumbnail = randomBytes(777, 4);
        writeBytes(base + ".AVI", video);
        writeBytes(base + ".SXA", audio);
        writeBytes(base + ".BMP", thumbnail);
        if (levels) {
            // this-> is needed because the constructor parameters levels and comments hide the
            // members of the same names.
            this->levels = randomBytes(300, 3);
            writeBytes(base + ".SXM", this->levels);
        }
        if (comments) {
            this->comments = randomBytes(90, 5);
            writeBytes(base + ".SXSUB", this->comments);
        }
        EXPECT_TRUE(writeSessionProjectFile(base + ".SXProj", validInfo()));
    }
    std::string base;
    std::vector<uint8_t> video, audio, levels, thumbnail, comments;
};

// The return value of readMember is ignored: an absent member leaves bytes empty, which matches
// the empty levels or comments vector of a LooseProject built without them.
std::vector<uint8_t> member(const CProjectContainer& c, MemberType type) {
    std::vector<uint8_t> bytes;
    c.readMember(type, bytes);
    return bytes;
}

TEST(ProjectContainer, PackedMembersReadBackInPlace) {
    test::TempFolder folder;
    // Two separate bases, A and B, so both layouts are packed in one folder without clashing.
    for (const bool comments : {false, true}) {
        SCOPED_TRACE(comments ? "with comments" : "without comments");
        const std::string base = folder.file(comments ? "A" : "B");
        const LooseProject loose(base, comments);
        ASSERT_TRUE(createContainer(base, base));
        // No .Sonavirex.part file may remain after a successful pack.
        EXPECT_FALSE(fs::exists(base + ".Sonavirex.part"));
        CProjectContainer c;
        ASSERT_TRUE(c.open(base + ".Sonavirex"));
        EXPECT_EQ(c.trailer().count, comments ? 7u : 6u);
        EXPECT_EQ(member(c, MemberType::Video), loose.video);
        EXPECT_EQ(member(c, MemberType::Audio), loose.audio);
        EXPECT_EQ(member(c, MemberType::Levels), loose.levels);
        EXPECT_EQ(member(c, MemberType::Thumbnail), loose.thumbnail);
        EXPECT_EQ(member(c, MemberType::Comments), loose.comments);
        for (uint32_t i = 0; i < c.trailer().count; ++i) {
            // Every member, not only the media, starts on a 4096-byte boundary.
            EXPECT_EQ(c.trailer().entries[i].offset % 4096, 0u);
        }
        const std::optional<ProjectInfo> info = c.projectInfo();
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->date, "12/10/26");
        EXPECT_EQ(info->micArrayId, kMicArrayKV16A);
        EXPECT_DOUBLE_EQ(info->duration_s, 5.0);
        EXPECT_EQ(info->camera.width, 640);
        // Not replaced by a second pack.
        EXPECT_FALSE(createContainer(base, base));
    }
}

TEST(ProjectContainer, WithoutLevelsItStillPacksAndOpens) {
    test::TempFolder folder;
    const LooseProject loose(folder.file("N"), false, false);
    ASSERT_TRUE(createContainer(loose.base, loose.base));
    // Opening extracts members into the cache folder: audio stays the container path itself,
    // settings and thumbnail become cached files, and with no levels member the levels path names
    // no file.
    const CurrentProject project =
        openContainerProject(loose.base + ".Sonavirex", folder.file("cache"));
    ASSERT_TRUE(project.valid);
    EXPECT_TRUE(project.container);
    EXPECT_EQ(project.audio, loose.base + ".Sonavirex");
    EXPECT_TRUE(fs::exists(project.settings));
    EXPECT_FALSE(fs::exists(project.levels));
    EXPECT_EQ(readBytes(project.thumbnail), loose.thumbnail);
}

TEST(ProjectContainer, CacheNamesFollowTheContainersContent) {
    test::TempFolder folder;
    const LooseProject loose(folder.file("P"));
    ASSERT_TRUE(createContainer(loose.base, loose.base));
    const std::string path = loose.base + ".Sonavirex";
    const CurrentProject first = openContainerProject(path, folder.file("cache"));
    ASSERT_TRUE(first.valid);
    EXPECT_EQ(readBytes(first.levels), loose.levels);
    // A changed container never reads the stale cached member.
    writeBytes(folder.file("new.BMP"), randomBytes(999, 9));
    ASSERT_TRUE(updateContainer(path, {{MemberType::Thumbnail, folder.file("new.BMP")}}));
    const CurrentProject second = openContainerProject(path, folder.file("cache"));
    ASSERT_TRUE(second.valid);
    // Compared by path: the updated container gets a new cache name, and the file at that name
    // holds the new thumbnail bytes.
    EXPECT_NE(second.thumbnail, first.thumbnail);
    EXPECT_EQ(readBytes(second.thumbnail), randomBytes(999, 9));
    // The same container opened again reuses its cache.
    EXPECT_EQ(openContainerProject(path, folder.file("cache")).thumbnail, second.thumbnail);
}

TEST(ProjectContainer, UpdateReplacesSmallMembersAndKeepsTheMedia) {
    test::TempFolder folder;
    const LooseProject loose(folder.file("U"));
    ASSERT_TRUE(createContainer(loose.base, loose.base));
    const std::string path = loose.base + ".Sonavirex";
    CProjectContainer before;
    ASSERT_TRUE(before.open(path));
    const std::vector<uint8_t> comments = randomBytes(5000, 11);
    writeBytes(folder.file("c.SXSUB"), comments);
    ASSERT_TRUE(writeSessionProjectFile(folder.file("s.SXProj"), validInfo(7.5)));
    // Two members are replaced in one call; the settings member here is a full session project
    // file whose duration is 7.5.
    ASSERT_TRUE(updateContainer(path, {{MemberType::Comments, folder.file("c.SXSUB")},
                                       {MemberType::Settings, folder.file("s.SXProj")}}));
    CProjectContainer after;
    ASSERT_TRUE(after.open(path));
    EXPECT_EQ(after.trailer().count, 7u);
    // The findMember results compare equal, so the media entries were left unchanged by the
    // update.
    EXPECT_EQ(after.findMember(MemberType::Audio), before.findMember(MemberType::Audio));
    EXPECT_EQ(after.findMember(MemberType::Video), before.findMember(MemberType::Video));
    EXPECT_EQ(member(after, MemberType::Comments), comments);
    EXPECT_EQ(member(after, MemberType::Thumbnail), loose.thumbnail);
    EXPECT_DOUBLE_EQ(after.projectInfo()->duration_s, 7.5);
    // length() agrees with the file size, so the trailer that was read is the file's last one and
    // no bytes trail it.
    EXPECT_EQ(after.length(), fs::file_size(path));
}

// The last comment deleted: the comments member goes, every other stays; the
// settings can never be dropped.
TEST(ProjectContainer, UpdateDropsTheCommentsMemberButNeverTheSettings) {
    test::TempFolder folder;
    const LooseProject loose(folder.file("D"), /*comments=*/true);
    ASSERT_TRUE(createContainer(loose.base, loose.base));
    const std::string path = loose.base + ".Sonavirex";
    CProjectContainer before;
    ASSERT_TRUE(before.open(path));
    ASSERT_TRUE(before.findMember(MemberType::Comments));
    // An empty path asks for the member to be dropped; for Settings the whole update is refused.
    EXPECT_FALSE(updateContainer(path, {{MemberType::Settings, ""}}));
    ASSERT_TRUE(updateContainer(path, {{MemberType::Comments, ""}}));
    CProjectContainer after;
    ASSERT_TRUE(after.open(path));
    EXPECT_EQ(after.trailer().count, before.trailer().count - 1);
    // One entry fewer and no comments entry, while audio keeps its entry unchanged.
    EXPECT_FALSE(after.findMember(MemberType::Comments));
    EXPECT_EQ(after.findMember(MemberType::Audio), before.findMember(MemberType::Audio));
    EXPECT_EQ(member(after, MemberType::Thumbnail), loose.thumbnail);
    EXPECT_TRUE(after.projectInfo().has_value());
}

// Write k of an update fails, for every k: the container reads either as
// before or as after, never broken.
TEST(ProjectContainer, UpdateInterruptedAtAnyWriteLeavesOldOrNew) {
    test::TempFolder folder;
    const LooseProject loose(folder.file("F"));
    ASSERT_TRUE(createContainer(loose.base, loose.base));
    const std::string original = loose.base + ".Sonavirex";
    const std::vector<uint8_t> comments = randomBytes(70000, 12);
    writeBytes(folder.file("c.SXSUB"), comments);
    // A dry run on a copy, with a callback that never fails, counts the writes that one update
    // makes.
    int writes = 0;
    {
        const std::string copy = folder.file("count.Sonavirex");
        fs::copy_file(original, copy);
        ASSERT_TRUE(updateContainer(copy, {{MemberType::Comments, folder.file("c.SXSUB")}},
                                    [&](int) { return ++writes, true; }));
    }
    ASSERT_GT(writes, 3);
    for (int k = 1; k <= writes; ++k) {
        SCOPED_TRACE("write " + std::to_string(k) + " fails");
        // A fresh copy of the original for each k, so every failure starts from the same state.
        const std::string copy = folder.file("k" + std::to_string(k) + ".Sonavirex");
        fs::copy_file(original, copy);
        int n = 0;
        // The callback returns false on the k-th write only, so the update stops there and reports
        // failure.
        EXPECT_FALSE(updateContainer(copy, {{MemberType::Comments, folder.file("c.SXSUB")}},
                                     [&](int) { return ++n != k; }));
        CProjectContainer c;
        ASSERT_TRUE(c.open(copy));
        const std::vector<uint8_t> now = member(c, MemberType::Comments);
        // Comments are either still absent, as before the update, or exactly the new 70000 bytes;
        // never a partial member.
        EXPECT_TRUE(now.empty() || now == comments);
        EXPECT_EQ(member(c, MemberType::Audio), loose.audio);
        EXPECT_EQ(member(c, MemberType::Thumbnail), loose.thumbnail);
        // A later update on the interrupted file succeeds and is found.
        EXPECT_TRUE(updateContainer(copy, {{MemberType::Comments, folder.file("c.SXSUB")}}));
        CProjectContainer again;
        ASSERT_TRUE(again.open(copy));
        EXPECT_EQ(member(again, MemberType::Comments), comments);
    }
}

TEST(ProjectContainer, BytesAfterTheTrailerAreSkippedWhereverTheSearchChunksFall) {
    // What an unfinished update leaves: bytes after the last good trailer,
    // full of the magic value's first byte and of whole magic values that
    // end no valid trailer. The search reads 64 KiB chunks from the end, so
    // the tail lengths put the real trailer's magic value on and around a
    // chunk border.
    test::TempFolder folder;
    const LooseProject loose(folder.file("T"));
    ASSERT_TRUE(createContainer(loose.base, loose.base));
    const std::vector<uint8_t> good = readBytes(loose.base + ".Sonavirex");
    const uint8_t magic[4] = {0x1D, 0x6C, 0x3B, 0xAF};
    // 1 and 4 give tails shorter than and equal to one magic value, and 3 * 65536 + 7 makes the
    // search cross several chunks before reaching the good trailer.
    for (const size_t tail : {size_t{1}, size_t{4}, size_t{65533}, size_t{65534}, size_t{65535},
                              size_t{65536}, size_t{65537}, size_t{3 * 65536 + 7}}) {
        SCOPED_TRACE(std::to_string(tail) + " bytes after the trailer");
        std::vector<uint8_t> file = good;
        file.resize(good.size() + tail, 0x1D);
        // Whole magic values every 40009 bytes, starting one byte after the good end; the odd
        // stride lands them at differing positions relative to chunk borders.
        for (size_t at = good.size() + 1; at + 4 <= file.size(); at += 40009) {
            std::memcpy(file.data() + at, magic, 4);
        }
        if (tail >= 4) {
            // A magic value as the file's last four bytes, where a backward search looks first.
            std::memcpy(file.data() + file.size() - 4, magic, 4);
        }
        const std::string path = folder.file("torn" + std::to_string(tail) + ".Sonavirex");
        writeBytes(path, file);
        CProjectContainer c;
        ASSERT_TRUE(c.open(path));
        // length() is the good file's size, so the open ignored every trailing byte.
        EXPECT_EQ(c.length(), good.size());
        EXPECT_EQ(member(c, MemberType::Audio), loose.audio);
        EXPECT_EQ(member(c, MemberType::Video), loose.video);
    }
}

// ---- trailer validation ---------------------------------------------------------

struct Image {
    // Image holds a whole container file; its trailer is the last kContainerTrailerBytes bytes.
    std::vector<uint8_t> file;
    uint8_t* trailer() { return file.data() + file.size() - kContainerTrailerBytes; }
    void reseal() {
        ContainerTrailer t = decodeTrailer(trailer());
        const TrailerBytes bytes = encodeTrailer(t);
        std::memcpy(trailer(), bytes.data(), bytes.size());
    }
    // Decodes the trailer, changes one entry and encodes it again, so a case can alter one field
    // of a decoded entry rather than its raw bytes.
    void editEntry(int i, const std::function<void(ContainerEntry&)>& change) {
        ContainerTrailer t = decodeTrailer(trailer());
        change(t.entries[size_t(i)]);
        const TrailerBytes bytes = encodeTrailer(t);
        std::memcpy(trailer(), bytes.data(), bytes.size());
    }
    void editTrailer(const std::function<void(ContainerTrailer&)>& change) {
        ContainerTrailer t = decodeTrailer(trailer());
        change(t);
        const TrailerBytes bytes = encodeTrailer(t);
        std::memcpy(trailer(), bytes.data(), bytes.size());
    }
};

TEST(ContainerTrailer, EveryFieldIsChecked) {
    test::TempFolder folder;
    const LooseProject loose(folder.file("T"));
    ASSERT_TRUE(createContainer(loose.base, loose.base));
    const Image good{readBytes(loose.base + ".Sonavirex")};
    {
        Image image = good;
        // The untouched image passes, so each refusal below comes from that case's edit.
        ASSERT_EQ(trailerProblem(image.trailer(), image.file.size()), nullptr);
    }
    // Each case names the check it targets; cases that flip bits poke raw trailer bytes, and the
    // rest change decoded fields through editTrailer or editEntry. The two overflow cases use
    // ~uint64_t(4095), the largest 4096-aligned 64-bit value, so alignment passes and only an
    // overflow check can refuse them.
    struct Case {
        const char* what;
        std::function<void(Image&)> change;
    } cases[] = {
        {"magic 1", [](Image& i) { i.trailer()[0] ^= 1; }},
        {"magic 2", [](Image& i) { i.trailer()[1036] ^= 1; }},
        {"magic 3", [](Image& i) { i.trailer()[1063] ^= 0x80; }},
        {"file length + 1", [](Image& i) { i.editTrailer([](auto& t) { t.file_length += 1; }); }},
        {"file length - 1", [](Image& i) { i.editTrailer([](auto& t) { t.file_length -= 1; }); }},
        {"version", [](Image& i) { i.editTrailer([](auto& t) { t.version = 2; }); }},
        {"trailer length",
         [](Image& i) { i.editTrailer([](auto& t) { t.trailer_length = 1060; }); }},
        {"checksum", [](Image& i) { i.trailer()[1048] ^= 4; }},
        {"count 0", [](Image& i) { i.editTrailer([](auto& t) { t.count = 0; }); }},
        {"count 33", [](Image& i) { i.editTrailer([](auto& t) { t.count = 33; }); }},
        {"entry magic", [](Image& i) { i.editEntry(1, [](auto& e) { e.magic = 0; }); }},
        {"unknown type", [](Image& i) { i.editEntry(1, [](auto& e) { e.type = 7; }); }},
        {"length 0", [](Image& i) { i.editEntry(1, [](auto& e) { e.length = 0; }); }},
        {"length beyond allocation",
         [](Image& i) { i.editEntry(1, [](auto& e) { e.length = e.allocated + 1; }); }},
        {"offset off 4096", [](Image& i) { i.editEntry(1, [](auto& e) { e.offset += 1; }); }},
        {"allocation off 4096",
         [](Image& i) { i.editEntry(1, [](auto& e) { e.allocated -= 1; }); }},
        {"member beyond the file",
         [](Image& i) { i.editEntry(5, [](auto& e) { e.allocated += 4096 * 4; }); }},
        {"overflowing offset",
         [](Image& i) { i.editEntry(1, [](auto& e) { e.offset = ~uint64_t(4095); }); }},
        {"overflowing allocation",
         [](Image& i) { i.editEntry(1, [](auto& e) { e.allocated = ~uint64_t(4095); }); }},
        {"overlap", [](Image& i) { i.editEntry(2, [](auto& e) { e.offset -= 4096; }); }},
        {"same member twice",
         [](Image& i) {
             // The first entry copied over the third gives two entries with the same type, offset
             // and allocation.
             const ContainerEntry first = decodeTrailer(i.trailer()).entries[0];
             i.editEntry(2, [&](auto& e) { e = first; });
         }},
    };
    for (const Case& c : cases) {
        Image image = good;
        c.change(image);
        // trailerProblem must return a non-null reason for each damaged image.
        EXPECT_NE(trailerProblem(image.trailer(), image.file.size()), nullptr) << c.what;
    }
    // Any single flipped byte of the trailer is caught.
    for (size_t at = 0; at < kContainerTrailerBytes; ++at) {
        Image image = good;
        // Each byte of the trailer is flipped in turn, on a fresh image per byte.
        image.trailer()[at] ^= 0x10;
        EXPECT_NE(trailerProblem(image.trailer(), image.file.size()), nullptr) << "byte " << at;
    }
}

TEST(ContainerTrailer, FindsAudioWrittenInAnotherOrder) {
    test::TempFolder folder;
    const LooseProject loose(folder.file("O"));
    ASSERT_TRUE(createContainer(loose.base, loose.base));
    Image image{readBytes(loose.base + ".Sonavirex")};
    // The first two entries are swapped and re-encoded as valid; open must still find audio by its
    // type, not by its position.
    image.editTrailer([](ContainerTrailer& t) { std::swap(t.entries[0], t.entries[1]); });
    writeBytes(folder.file("swapped.Sonavirex"), image.file);
    CProjectContainer c;
    ASSERT_TRUE(c.open(folder.file("swapped.Sonavirex")));
    EXPECT_EQ(member(c, MemberType::Audio), loose.audio);
}

TEST(ContainerInfoRecord, TextsMustEnd) {
    const auto record = encodeInfoRecord(validInfo());
    EXPECT_EQ(infoRecordProblem(record.data(), record.size()), nullptr);
    auto broken = record;
    // Filling 64 bytes from offset 8 with 'x' leaves no zero byte in that span, and the test
    // expects that to be refused.
    std::memset(broken.data() + 8, 'x', 64);
    EXPECT_NE(infoRecordProblem(broken.data(), broken.size()), nullptr);
    ProjectInfo long_name = validInfo();
    long_name.encoderName = std::string(300, 'e');
    const auto cut = encodeInfoRecord(long_name);
    // A 300-character encoder name is cut to 127 characters on encoding and decodes as such.
    EXPECT_EQ(decodeInfoRecord(cut.data(), cut.size())->encoderName, std::string(127, 'e'));
    EXPECT_NE(infoRecordProblem(record.data(), 371), nullptr);
}

TEST(ContainerInfoRecord, AnImplausibleFrameRateReadsAsNoVideo) {
    const auto record = encodeInfoRecord(validInfo());
    for (const double rate : {std::nan(""), -1.0, 1e300, HUGE_VAL}) {
        SCOPED_TRACE(rate);
        auto changed = record;
        // A double is written over the eight bytes at offset 188; each of NaN, -1, 1e300 and
        // infinity must still decode, with frameRate 0.
        std::memcpy(changed.data() + 188, &rate, sizeof rate);
        const std::optional<ProjectInfo> info = decodeInfoRecord(changed.data(), changed.size());
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->camera.frameRate, 0);
    }
}

} // namespace
} // namespace sonavirex::storage
