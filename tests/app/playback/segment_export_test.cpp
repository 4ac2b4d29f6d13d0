// Segments of a recorded project exported as a container: the container opens
// as a project, holds exactly the selected audio, the video of those times,
// the comments moved onto the new time line and a level track of the new
// audio; the project itself and the files around it are never touched.
#include "app/playback/opened_project.h"
#include "app/playback/segment_export.h"
#include "storage/comments/comments_file.h"
#include "storage/container/container_locator.h"
#include "storage/container/project_container.h"
#include "storage/levels/level_track_reader.h"
#include "support/temp_folder.h"
#include "tools/project_fixture.h"
#include "video/common/frame_index_pattern.h"
#include "video/decode/sequential_frame_reader.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

namespace fs = std::filesystem;

// The fixture record's frames per second, used to turn segment milliseconds into frame offsets.
constexpr int kRate = 48000;

std::string bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Every file under the folder with its bytes, to show that nothing changed.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    // Each path maps to its bytes, or to "<dir>" for a folder, so files or folders that are added,
    // removed or changed all make two snapshots differ. std::map keeps the keys sorted, so the
    // comparison does not depend on directory order.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        files[entry.path().string()] = entry.is_regular_file() ? bytesOf(entry.path()) : "<dir>";
    }
    return files;
}

// Mode 2 is set so the export can be checked for keeping each comment's mode.
storage::CommentItem comment(uint32_t start_ms, uint32_t duration_ms, const char16_t* text) {
    storage::CommentItem item;
    item.start_ms = start_ms;
    item.duration_ms = duration_ms;
    item.text = text;
    item.x = 0.25f;
    item.y = 0.5f;
    item.mode = 2;
    return item;
}

// Each [from, to) pair becomes a start and a length in ms. to must not be below from, because the
// unsigned difference would wrap.
app::SegmentList segmentsOf(std::initializer_list<std::pair<uint32_t, uint32_t>> ranges_ms) {
    app::SegmentList list;
    for (const auto& [from, to] : ranges_ms) {
        list.appendRaw({from, to - from});
    }
    return list;
}

// The record's header and the frames of each range [from, to) in ms.
std::string expectedAudio(const std::string& record,
                          std::initializer_list<std::pair<uint32_t, uint32_t>> ranges_ms,
                          size_t frame_bytes) {
    // The record starts with an 8192-byte header, then whole frames. A range starts at 8192 + from
    // * 48 * frame_bytes, so 1000 ms starts after 48000 frames. The end is capped at the file
    // size, so a range past the record takes only the frames that exist.
    std::string out = record.substr(0, 8192);
    for (const auto& [from, to] : ranges_ms) {
        const size_t a = 8192 + size_t(uint64_t(from) * kRate / 1000) * frame_bytes;
        const size_t b =
            std::min(record.size(), 8192 + size_t(uint64_t(to) * kRate / 1000) * frame_bytes);
        out += record.substr(a, b - a);
    }
    return out;
}

class SegmentExportTest : public ::testing::Test {
protected:
    // 5.6 s of audio with 10 pictures per second. The project lives in "rec" so that snapshots of
    // that folder cover the project and its neighbours, while the exports are written outside it.
    void SetUp() override {
        test::ProjectSpec spec;
        spec.seconds = 5.6;
        spec.videoRate = 10;
        spec.sources = {test::ScenePoint{0.3, 0.1, 2.0, 0.25, 7}};
        fs::create_directories(folder_.file("rec"));
        project_ = test::writeSceneProject(folder_.file("rec"), "take", spec);
        ASSERT_FALSE(project_.empty());
        // The comments, mapped onto 1-2.5 s and 4-5 s: the first moves, the
        // second is cut to the stretches it overlaps, the third lies between
        // the segments, the endless one runs to the new end.
        const std::vector<storage::CommentItem> comments = {
            comment(1200, 200, u"inside the first"), comment(1400, 2800, u"across both"),
            comment(2600, 1300, u"between"), comment(4500, storage::kEndlessDuration_ms, u"end")};
        const std::vector<uint8_t> bytes = storage::encodeCommentsFile(comments);
        // The comments file is written under the ".SXSub" spelling, beside the project's other
        // files.
        std::ofstream(folder_.file("rec/take.SXSub"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        storage::registerContainerLocator(folder_.file("cache"));
    }

    test::TempFolder folder_;
    std::string project_;
};

// Comments edited in the window and not saved yet go into the export as they
// stand; the project's own file is left as it was.
TEST_F(SegmentExportTest, UnsavedCommentsGoIntoTheExportAsTheyStand) {
    const auto before = snapshot(folder_.file("rec"));
    struct Case {
        const char* name;
        std::vector<storage::CommentItem> edited;
        std::vector<std::u16string> exported;
    };
    const Case cases[] = {
        {"one added, one kept",
         {comment(1200, 200, u"inside the first"), comment(4200, 300, u"added later")},
         {u"inside the first", u"added later"}},
        {"all deleted", {}, {}},
    };
    // Each case writes a new target name, since an export onto an existing file is refused.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = folder_.file("edited" + std::to_string(n++) + ".Sonavirex");
        // The edited list stands in for the project's four comments, so the empty list yields an
        // export with no comments at all.
        const app::SegmentExportResult result = app::exportSegmentsAsContainer(
            project_, segmentsOf({{1000, 2500}, {4000, 5000}}), target, [](int) { return true; },
            c.edited);
        ASSERT_TRUE(result.ok) << result.message;
        storage::CProjectContainer container;
        ASSERT_TRUE(container.open(target.string()));
        std::vector<uint8_t> sub;
        std::vector<std::u16string> texts;
        // A missing comments member is tolerated, so the empty case passes whether the member is
        // left out or written empty.
        if (container.readMember(storage::MemberType::Comments, sub)) {
            for (const auto& item : storage::decodeCommentsFile(sub.data(), sub.size()).comments) {
                texts.push_back(item.text);
            }
        }
        EXPECT_EQ(texts, c.exported);
    }
    EXPECT_EQ(snapshot(folder_.file("rec")), before);
}

TEST_F(SegmentExportTest, SelectedStretchesBecomeAContainerThatOpensAsAProject) {
    const auto before = snapshot(folder_.file("rec"));
    // The "out" folder is made first; an export into a missing folder is refused.
    const fs::path target = folder_.file("out/take-Exp.Sonavirex");
    fs::create_directories(target.parent_path());
    std::vector<int> percents;
    // The progress callback returns true to go on; the percents it receives must never fall and
    // must end at 100.
    const app::SegmentExportResult result = app::exportSegmentsAsContainer(
        project_, segmentsOf({{1000, 2500}, {4000, 5000}}), target, [&](int percent) {
            percents.push_back(percent);
            return true;
        });
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.written, target);
    EXPECT_EQ(result.message,
              "Export to '" + folder_.file("out/take-Exp") + ".Sonavirex' successful!");
    EXPECT_EQ(snapshot(folder_.file("rec")), before) << "the project is only read";
    // Exactly one entry beside the target shows that no working file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator{}),
              1)
        << "nothing but the container is left beside it";
    ASSERT_FALSE(percents.empty());
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents.back(), 100);

    app::OpenedProject opened;
    std::string reason;
    ASSERT_TRUE(opened.open(target.string(), reason)) << reason;
    // The two stretches last 1.5 s + 1.0 s = 2.5 s.
    EXPECT_DOUBLE_EQ(opened.duration_s(), 2.5);
    EXPECT_DOUBLE_EQ(opened.info().duration_s, 2.5);
    EXPECT_TRUE(opened.hasVideo());
    opened.close();

    storage::CProjectContainer container;
    ASSERT_TRUE(container.open(target.string()));
    std::vector<uint8_t> audio;
    ASSERT_TRUE(container.readMember(storage::MemberType::Audio, audio));
    // Three bytes per channel in each audio frame.
    const size_t frame_bytes = size_t(test::foreignLayout48().positions().size()) * 3;
    const std::string record = bytesOf(fs::path(project_).replace_extension(".SXA"));
    EXPECT_TRUE(std::string(audio.begin(), audio.end()) ==
                expectedAudio(record, {{1000, 2500}, {4000, 5000}}, frame_bytes))
        << "the audio is the source's bytes of the two stretches";

    std::vector<uint8_t> sub;
    ASSERT_TRUE(container.readMember(storage::MemberType::Comments, sub));
    const storage::CommentsParse parsed = storage::decodeCommentsFile(sub.data(), sub.size());
    // The new time line maps 1.0–2.5 s to 0–1.5 s and 4.0–5.0 s to 1.5–2.5 s. "across both"
    // (1.4–4.2 s) keeps 1.1 s + 0.2 s = 1.3 s and starts at 0.4 s. "between" (2.6–3.9 s) falls in
    // the gap. The endless comment at 4.5 s starts at 2.0 s and runs 0.5 s to the new end.
    ASSERT_EQ(parsed.comments.size(), 3u) << "the comment between the stretches is dropped";
    const struct {
        const char16_t* text;
        uint32_t start_ms, duration_ms;
    } expected[] = {
        {u"inside the first", 200, 200}, {u"across both", 400, 1300}, {u"end", 2000, 500}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(parsed.comments[i].text, expected[i].text) << i;
        EXPECT_EQ(parsed.comments[i].start_ms, expected[i].start_ms) << i;
        EXPECT_EQ(parsed.comments[i].duration_ms, expected[i].duration_ms) << i;
        EXPECT_EQ(parsed.comments[i].mode, 2);
    }

    const auto levels = container.findMember(storage::MemberType::Levels);
    ASSERT_TRUE(levels.has_value());
    storage::LevelTrack track;
    // The level track is read straight from the container file at the member's offset and length.
    // At 48000 frames per second, its block count should be close to 2.5 s of audio divided by the
    // block length, within three blocks.
    ASSERT_TRUE(storage::readMapFile(target.string(), track, levels->offset, levels->length));
    ASSERT_GT(track.blockLength, 0u);
    EXPECT_NEAR(double(track.levels.size()), 2.5 * kRate / track.blockLength, 3.0)
        << "the level track is rebuilt from the copied audio";

    // The video holds the pictures of the two stretches: it starts at or
    // before the picture of 1 s and ends at the picture of 5 s at the latest.
    const auto video = container.findMember(storage::MemberType::Video);
    ASSERT_TRUE(video.has_value());
    video::SequentialFrameReader frames;
    std::string error;
    ASSERT_TRUE(frames.open(target.string(), error, int64_t(video->offset), int64_t(video->length)))
        << error;
    // Each picture carries its own index as a drawn pattern, so at 10 pictures per second index 10
    // is the picture of 1 s. Asking for 1000 s, far past the end, gives the last picture, which
    // should lie between index 40 (4 s) and index 50 (5 s).
    ASSERT_TRUE(frames.pictureAt(0.0));
    const int64_t first =
        video::readFrameIndexPattern(frames.bgr(), frames.width(), frames.height());
    EXPECT_GE(first, 0);
    EXPECT_LE(first, 10);
    ASSERT_TRUE(frames.pictureAt(1000.0));
    const int64_t last =
        video::readFrameIndexPattern(frames.bgr(), frames.width(), frames.height());
    EXPECT_GE(last, 40) << "the second stretch's pictures follow";
    EXPECT_LE(last, 50);
}

TEST_F(SegmentExportTest, AContainerExportsTheSameAudioAndCanBeExportedAgain) {
    const std::string packed_base = folder_.file("rec/packed");
    // The loose project is packed into rec/packed.Sonavirex, and both forms are exported with the
    // same segments and no progress callback. The packed file must not change. Audio, comments and
    // settings must match byte for byte between the two exports.
    ASSERT_TRUE(storage::createContainer(folder_.file("rec/take"), packed_base));
    const fs::path packed = packed_base + ".Sonavirex";
    const fs::path from_loose = folder_.file("a.Sonavirex");
    const fs::path from_packed = folder_.file("b.Sonavirex");
    const app::SegmentList segments = segmentsOf({{500, 1500}, {3000, 4200}});
    ASSERT_TRUE(app::exportSegmentsAsContainer(project_, segments, from_loose, {}).ok);
    const auto packed_before = bytesOf(packed);
    const app::SegmentExportResult result =
        app::exportSegmentsAsContainer(packed, segments, from_packed, {});
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(bytesOf(packed), packed_before);

    storage::CProjectContainer a;
    storage::CProjectContainer b;
    ASSERT_TRUE(a.open(from_loose.string()));
    ASSERT_TRUE(b.open(from_packed.string()));
    for (const storage::MemberType type :
         {storage::MemberType::Audio, storage::MemberType::Comments,
          storage::MemberType::Settings}) {
        std::vector<uint8_t> x;
        std::vector<uint8_t> y;
        ASSERT_TRUE(a.readMember(type, x)) << storage::memberTypeName(type);
        ASSERT_TRUE(b.readMember(type, y)) << storage::memberTypeName(type);
        EXPECT_TRUE(x == y) << storage::memberTypeName(type);
    }
    // An export of an export: the first half second of it.
    const fs::path again = folder_.file("c.Sonavirex");
    // 0–700 ms of the packed export gives a 0.7 s container.
    const app::SegmentExportResult second =
        app::exportSegmentsAsContainer(from_packed, segmentsOf({{0, 700}}), again, {});
    ASSERT_TRUE(second.ok) << second.message;
    storage::CProjectContainer c;
    ASSERT_TRUE(c.open(again.string()));
    EXPECT_NEAR(c.projectInfo()->duration_s, 0.7, 1e-9);
}

// The picture shown at any time of the export is the source's picture at the
// time the audio there was copied from (segments laid back to back, the last
// one cut at the record's end), within a picture, in every segment.
TEST_F(SegmentExportTest, TheVideoStaysInStepWithTheAudio) {
    // The third range runs past 5.6 s and is cut to 0.6 s, so the export lasts 0.88 + 1.45 + 0.6 =
    // 2.93 s.
    const std::vector<std::pair<uint32_t, uint32_t>> ranges = {
        {1050, 1930}, {3020, 4470}, {5000, 9000}};
    const fs::path target = folder_.file("in-step.Sonavirex");
    const app::SegmentExportResult result = app::exportSegmentsAsContainer(
        project_, segmentsOf({ranges[0], ranges[1], ranges[2]}), target, {});
    ASSERT_TRUE(result.ok) << result.message;
    storage::CProjectContainer container;
    ASSERT_TRUE(container.open(target.string()));
    const double duration_s = container.projectInfo()->duration_s;
    EXPECT_NEAR(duration_s, 0.88 + 1.45 + 0.6, 1e-3);
    const auto video = container.findMember(storage::MemberType::Video);
    ASSERT_TRUE(video.has_value());
    video::SequentialFrameReader frames;
    std::string error;
    ASSERT_TRUE(frames.open(target.string(), error, int64_t(video->offset), int64_t(video->length)))
        << error;
    constexpr double kFrame_s = 0.1;
    double segment_at_s = 0.0;
    for (const auto& [from, to] : ranges) {
        const double begin_s = from / 1000.0;
        const double length_s = std::min(to / 1000.0, 5.6) - begin_s;
        // before is reset for each segment, because the index jumps where two segments join.
        int64_t before = -1;
        // The sample times sit at picture centres inside each segment. Each is mapped back to its
        // record time, whose picture index is floor(source_s / 0.1). The 1e-9 keeps a time that
        // lands exactly on a boundary from rounding down one picture.
        for (double t = segment_at_s + kFrame_s / 2; t < segment_at_s + length_s; t += kFrame_s) {
            ASSERT_TRUE(frames.pictureAt(t));
            const double source_s = begin_s + (t - segment_at_s);
            const int64_t shown =
                video::readFrameIndexPattern(frames.bgr(), frames.width(), frames.height());
            EXPECT_NEAR(double(shown), std::floor(source_s / kFrame_s + 1e-9), 1.0)
                << "at " << t << " s, from " << source_s << " s of the record";
            // Every picture is intra coded: none is held or left out.
            EXPECT_TRUE(before < 0 || shown == before + 1) << "at " << t << " s";
            before = shown;
        }
        segment_at_s += length_s;
    }
    // The last picture must start before the audio ends and within two pictures of that end.
    ASSERT_TRUE(frames.pictureAt(1000.0));
    EXPECT_LT(frames.pictureTime_s(), duration_s) << "no picture after the audio's end";
    EXPECT_GT(frames.pictureTime_s(), duration_s - 2 * kFrame_s);
}

TEST_F(SegmentExportTest, ASegmentPastTheEndIsCutToTheRecord) {
    const fs::path target = folder_.file("tail.Sonavirex");
    const app::SegmentExportResult result =
        app::exportSegmentsAsContainer(project_, segmentsOf({{5000, 9000}}), target, {});
    ASSERT_TRUE(result.ok) << result.message;
    storage::CProjectContainer container;
    ASSERT_TRUE(container.open(target.string()));
    // The record's length is the .SXA size minus its 8192-byte header, divided by the frame size
    // and by 48000. The tail export should hold what remains after 5.0 s, about 0.6 s.
    const double record_s =
        double((fs::file_size(fs::path(project_).replace_extension(".SXA")) - 8192) /
               (test::foreignLayout48().positions().size() * 3)) /
        kRate;
    EXPECT_NEAR(container.projectInfo()->duration_s, record_s - 5.0, 1e-6)
        << "the duration is what was copied, not what was asked for";
}

// Every case must fail with its message fragment and leave "rec" as it was. The plain text file
// other.Sonavirex serves both as an existing target and as a source that is not a container.
// "rec/../rec/packed.Sonavirex" names the packed file by another path. In the "too little" case,
// only 0.2 s + 0.1 s (5.5–5.6 s) lie inside the record, which is below 0.5 s.
TEST_F(SegmentExportTest, RefusedExportsChangeNothing) {
    const std::string packed_base = folder_.file("rec/packed");
    ASSERT_TRUE(storage::createContainer(folder_.file("rec/take"), packed_base));
    const std::string packed = packed_base + ".Sonavirex";
    std::ofstream(folder_.file("rec/other.Sonavirex")) << "someone's file";
    const app::SegmentList good = segmentsOf({{1000, 2500}});
    const struct {
        const char* name;
        std::string project;
        app::SegmentList segments;
        std::string target;
        const char* says;
    } cases[] = {
        {"onto the container being exported", packed, good, packed,
         "is the project being exported"},
        {"onto it by another spelling", packed, good, folder_.file("rec/../rec/packed.Sonavirex"),
         "is the project being exported"},
        {"onto an existing file", project_, good, folder_.file("rec/other.Sonavirex"),
         "exists: choose another name"},
        {"not a container name", project_, good, folder_.file("rec/new.SXProj"),
         "does not end in .Sonavirex"},
        {"onto the project's settings", project_, good, project_, "does not end in .Sonavirex"},
        {"into a missing folder", project_, good, folder_.file("none/x.Sonavirex"),
         "does not exist"},
        {"no segments", project_, app::SegmentList{}, folder_.file("rec/new.Sonavirex"),
         "no segments are selected"},
        {"segments past the record", project_, segmentsOf({{60000, 70000}}),
         folder_.file("rec/new.Sonavirex"),
         "segment 1 (60.000 s to 70.000 s) lies past the end of the record (5.600 s)"},
        {"one of them past the record", project_, segmentsOf({{1000, 2500}, {5600, 7000}}),
         folder_.file("rec/new.Sonavirex"),
         "segment 2 (5.600 s to 7.000 s) lies past the end of the record"},
        {"too little of the record", project_, segmentsOf({{1000, 1200}, {5500, 5800}}),
         folder_.file("rec/new.Sonavirex"), "less than 0.5 s"},
        {"a project that is not there", folder_.file("rec/gone.SXProj"), good,
         folder_.file("rec/new.Sonavirex"), "does not exist"},
        {"a file that is no container", folder_.file("rec/other.Sonavirex"), good,
         folder_.file("rec/new.Sonavirex"), "not a valid project container"},
    };
    for (const auto& c : cases) {
        const auto before = snapshot(folder_.file("rec"));
        const app::SegmentExportResult result =
            app::exportSegmentsAsContainer(c.project, c.segments, c.target, {});
        EXPECT_FALSE(result.ok) << c.name;
        EXPECT_NE(result.message.find(c.says), std::string::npos)
            << c.name << ": " << result.message;
        EXPECT_EQ(snapshot(folder_.file("rec")), before) << c.name;
    }
}

// The callback allows cancel_at calls and then returns false, so 0 cancels at the very first
// report. The whole temporary folder, cache included, must match its earlier snapshot, and the
// same target name can be reused each round because nothing is left of it.
TEST_F(SegmentExportTest, ACancelledExportLeavesNothing) {
    for (const int cancel_at : {0, 1, 3, 8}) {
        const auto before = snapshot(folder_.path());
        int calls = 0;
        const fs::path target = folder_.file("cancelled.Sonavirex");
        const app::SegmentExportResult result =
            app::exportSegmentsAsContainer(project_, segmentsOf({{1000, 2500}, {4000, 5000}}),
                                           target, [&](int) { return calls++ < cancel_at; });
        EXPECT_FALSE(result.ok) << cancel_at;
        EXPECT_NE(result.message.find("cancelled"), std::string::npos) << result.message;
        EXPECT_EQ(snapshot(folder_.path()), before) << "cancelled after " << cancel_at;
    }
}

} // namespace
} // namespace sonavirex
