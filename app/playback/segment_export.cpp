/*
 * Builds a new project container from the selected segments of a project. SegmentExport::run
 * checks the segments and target and reads the member sources, either from a container or from
 * loose files. exportInto then writes each member into a hidden working folder: thumbnail, video,
 * audio, settings, levels and comments. It packs them, reopens the result to verify it, and moves
 * it onto the target without replacing anything. StageProgress turns each stage's percent into a
 * share of the whole and latches cancellation. ExportWorkFolder deletes what it named when
 * destroyed, so every return path cleans up. pastTheEnd must run before copyVideo (record_ms_),
 * and copyAudio before settings, levels and verify (sxa_, duration).
 */
#include "app/playback/segment_export.h"

#include "infra/files/whole_file.h"
#include "infra/ini/ini_file.h"
#include "infra/log/diagnostic_log.h"
#include "platform/tick_clock.h"
#include "storage/comments/comment_store.h"
#include "storage/comments/comments_file.h"
#include "storage/container/project_container.h"
#include "storage/levels/map_rebuild.h"
#include "storage/project/project_location.h"
#include "storage/record/record_errors.h"
#include "storage/record/record_stream.h"
#include "storage/record/segment_copier.h"
#include "storage/session/project_paths.h"
#include "storage/session/working_files.h"
#include "video/decode/segment_copy.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace sonavirex::app {
namespace {

namespace fs = std::filesystem;
using storage::MemberType;
using storage::ProjectMember;

// Where the project's members are read from: the audio and the video in
// place (a loose file, or a member of the container), the small members as
// bytes.
struct ExportSources {
    std::string audio;
    // Both stay 0 for a loose audio file; a container sets them to the audio member's place inside
    // the container file.
    uint64_t audio_offset = 0;
    uint64_t audio_size = 0;
    std::string video; // "" without video
    // A loose video keeps offset 0 and length -1; only a container member sets both.
    int64_t video_offset = 0;
    int64_t video_length = -1;
    // Required: both readers fail when the settings cannot be read.
    std::vector<uint8_t> settings;
    std::vector<uint8_t> comments;  // empty: none
    std::vector<uint8_t> thumbnail; // empty: none
};

// Reads a whole file into bytes; false only when it cannot be opened or the stream goes bad. An
// empty file gives an empty vector and true.
bool readBytes(const fs::path& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The loose member beside a project's settings, its extension in any case
// (".SXSUB" and ".SXSub" both name the comments).
std::optional<fs::path> looseMember(const fs::path& settings, ProjectMember member) {
    // replace_extension() with no argument strips the extension, so "/p/Walk.SXProj" is looked up
    // as "/p/Walk" plus the member's extension.
    const fs::path file =
        storage::existingMemberFile(fs::path(settings).replace_extension().string(), member);
    std::error_code ec;
    // The error code keeps the filesystem calls from throwing; a missing or non-regular file gives
    // nullopt.
    return fs::is_regular_file(file, ec) ? std::optional<fs::path>(file) : std::nullopt;
}

// Audio and settings are required. Comments are optional, but if the member exists it must read. A
// thumbnail that fails to read is ignored. Audio and video point back into the container file at
// their member offsets.
bool readContainerSources(const fs::path& project, ExportSources& s, std::string& why) {
    storage::CProjectContainer container;
    if (!container.open(project.string())) {
        why = "'" + project.string() + "' is not a valid project container";
        return false;
    }
    const auto audio = container.findMember(MemberType::Audio);
    if (!audio) {
        why = "'" + project.string() + "' holds no audio record";
        return false;
    }
    s.audio = project.string();
    s.audio_offset = audio->offset;
    s.audio_size = audio->length;
    if (const auto video = container.findMember(MemberType::Video)) {
        s.video = project.string();
        s.video_offset = int64_t(video->offset);
        s.video_length = int64_t(video->length);
    }
    if (!container.readMember(MemberType::Settings, s.settings)) {
        why = "the settings of '" + project.string() + "' cannot be read";
        return false;
    }
    if (container.findMember(MemberType::Comments) &&
        !container.readMember(MemberType::Comments, s.comments)) {
        why = "the comments of '" + project.string() + "' cannot be read";
        return false;
    }
    if (container.findMember(MemberType::Thumbnail)) {
        container.readMember(MemberType::Thumbnail, s.thumbnail); // optional
    }
    return true;
}

// locateProject supplies the audio and video paths; the settings are the project file itself.
bool readLooseSources(const fs::path& project, ExportSources& s, std::string& why) {
    storage::ProjectFiles files;
    if (std::string reason; !storage::locateProject(project.string(), files, reason)) {
        why = "'" + project.string() + "' cannot be exported: " + reason;
        return false;
    }
    s.audio = files.audio;
    s.video = files.video;
    if (!readBytes(project, s.settings)) {
        why = "the settings '" + project.string() + "' cannot be read";
        return false;
    }
    if (const auto comments = looseMember(project, ProjectMember::Comments);
        comments && !readBytes(*comments, s.comments)) {
        why = "the comments '" + comments->string() + "' cannot be read";
        return false;
    }
    if (const auto thumbnail = looseMember(project, ProjectMember::Thumbnail)) {
        readBytes(*thumbnail, s.thumbnail); // optional
    }
    return true;
}

// Device and inode together catch hard links and differently spelled paths to one file. False when
// either stat fails, as for a target that does not exist yet.
bool sameFile(const fs::path& a, const fs::path& b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Null when the target may be written, else why not.
std::optional<std::string> targetProblem(const fs::path& project, const fs::path& target) {
    // Only a target with the container's extension (in any case the lookup accepts) may be
    // written.
    if (storage::memberForExtension(target.extension().string()) != ProjectMember::Container) {
        return "'" + target.string() + "' does not end in .Sonavirex";
    }
    std::error_code ec;
    // weakly_canonical resolves the existing part and normalises the rest, so
    // "d/../Walk.Sonavirex" equals "Walk.Sonavirex"; sameFile also catches links.
    if (fs::weakly_canonical(target, ec) == fs::weakly_canonical(project, ec) ||
        sameFile(target, project)) {
        return "'" + target.string() + "' is the project being exported: choose another name";
    }
    // symlink_status makes a dangling symlink at the target count as existing rather than being
    // followed.
    if (fs::exists(fs::symlink_status(target, ec))) {
        return "'" + target.string() + "' exists: choose another name (a file is never replaced)";
    }
    // A bare file name means the current folder.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, ec)) {
        return "the folder '" + folder.string() + "' does not exist";
    }
    return std::nullopt;
}

// The files made for one export, removed by their exact names when it ends.
class ExportWorkFolder {
public:
    // Only files handed out by file() are removed; a folder still holding anything else is left
    // behind.
    ~ExportWorkFolder() {
        for (const fs::path& file : made_) {
            std::error_code ec;
            fs::remove(file, ec);
        }
        if (!folder_.empty()) {
            std::error_code ec;
            // fs::remove fails on a non-empty directory, and the error code swallows that failure.
            fs::remove(folder_, ec); // only when empty
        }
    }
    bool create(const fs::path& target) {
        const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
        // For "/out/Walk.Sonavirex" the pattern is "/out/.Walk.export-XXXXXX". mkdtemp replaces
        // the X's in place and creates the folder. base_ then becomes "<folder>/Walk".
        std::string pattern = (parent / ("." + target.stem().string() + ".export-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            return false;
        }
        folder_ = pattern;
        base_ = folder_ / target.stem();
        return true;
    }
    const fs::path& folder() const { return folder_; }
    // base + extension, remembered for removal.
    std::string file(std::string_view extension) {
        fs::path path = base_;
        path += std::string(extension);
        made_.push_back(path);
        return path.string();
    }
    std::string base() const { return base_.string(); }

private:
    fs::path folder_;
    fs::path base_;
    std::vector<fs::path> made_;
};

// Maps a stage's 0..100 onto [from, to) of the whole export.
class StageProgress {
public:
    // Holds a reference to the caller's function, which must outlive this object.
    explicit StageProgress(const std::function<bool(int)>& progress) : progress_(progress) {}
    // Once cancelled, every later report returns false without calling the callback. Example: from
    // 30, to 55, percent 40 gives 30 + 25*40/100 = 40. Integer division rounds down.
    bool report(int from, int to, int percent) {
        if (cancelled_.load()) {
            return false;
        }
        const int clamped = std::clamp(percent, 0, 100);
        if (progress_ && !progress_(from + (to - from) * clamped / 100)) {
            cancelled_.store(true);
            return false;
        }
        return true;
    }
    bool cancelled() const { return cancelled_.load(); }
    // Lets the video copier poll the latched cancellation between its own reports.
    const std::atomic<bool>* cancelFlag() const { return &cancelled_; }

private:
    const std::function<bool(int)>& progress_;
    std::atomic<bool> cancelled_{false};
};

// Turns copier result codes into the tail of the failure sentence; unknown codes show their
// number.
std::string audioCopyProblem(int code) {
    switch (code) {
    case storage::kCopySourceOpenFailed:
        return "its audio record cannot be opened";
    case storage::kCopyCreateFailed:
    case storage::kCopyHeaderWriteFailed:
    case storage::kCopyWriteFailed:
        return "the copied audio cannot be written";
    default:
        return "its audio record cannot be read (copy result " + std::to_string(code) + ")";
    }
}

class SegmentExport {
public:
    // segments_ and comments_ are references; this object lives only inside
    // exportSegmentsAsContainer, within the caller's arguments' lifetime.
    SegmentExport(const fs::path& project, const SegmentList& segments, const fs::path& target,
                  const std::function<bool(int)>& progress,
                  const std::optional<std::vector<storage::CommentItem>>& comments)
        : project_(project), segments_(segments), target_(target), stages_(progress),
          comments_(comments) {}

    SegmentExportResult run() {
        SegmentExportResult result;
        // Validation runs before any folder or file is created.
        if (const std::optional<std::string> problem = check()) {
            result.message = *problem;
            log("Export Segments: %s\n", result.message.c_str());
            return result;
        }
        std::string why;
        // When work_ is destroyed on return, it removes whatever was made, on success or failure.
        if (!work_.create(target_)) {
            why = "no working folder can be made beside '" + target_.string() + "'";
        } else if (!exportInto(why)) {
            // why says what failed
        } else {
            result.ok = true;
            result.written = target_;
            result.duration_s = duration_s_;
            // The extension is swapped for the canonical spelling, so a target "clip.sonavirex" is
            // reported as "clip" plus the canonical container extension.
            fs::path base = target_;
            result.message = "Export to '" + base.replace_extension().string() +
                             std::string(storage::canonicalExtension(ProjectMember::Container)) +
                             "' successful!";
            return result;
        }
        // A cancel latched during any stage takes precedence over the stage's own message.
        result.message =
            stages_.cancelled() ? "the export to '" + target_.string() + "' was cancelled" : why;
        log("Export Segments: %s\n", result.message.c_str());
        return result;
    }

private:
    std::optional<std::string> check() {
        // Checks in order: segments, target, readable sources, edited comments, then segment
        // starts.
        if (segments_.count() == 0) {
            return std::string("no segments are selected");
        }
        if (const auto problem = targetProblem(project_, target_)) {
            return problem;
        }
        std::string why;
        const bool container =
            storage::memberForExtension(project_.extension().string()) == ProjectMember::Container;
        const bool read = container ? readContainerSources(project_, sources_, why)
                                    : readLooseSources(project_, sources_, why);
        if (!read) {
            return why;
        }
        // An empty edited list clears the comments, so none are exported; nullopt keeps the bytes
        // read from the project.
        if (comments_) {
            // Edited in the window and not saved yet: the export takes them as they are.
            sources_.comments = comments_->empty() ? std::vector<uint8_t>{}
                                                   : storage::encodeCommentsFile(*comments_);
        }
        return pastTheEnd();
    }

    // A segment that starts at or after the record's end would copy nothing
    // and vanish from the export unnoticed: refused, naming it.
    std::optional<std::string> pastTheEnd() {
        // Also sets record_ms_, which copyVideo uses to cut its segments.
        storage::RecordStream record;
        if (const int e = record.open(sources_.audio, sources_.audio_offset, sources_.audio_size);
            e != 0 || record.sampleRate() <= 0) {
            return "the audio record of '" + project_.string() + "' cannot be read (error " +
                   std::to_string(e) + ")";
        }
        const uint64_t frames = record.frameCount();
        // Example: 480000 frames at 48000 Hz gives 10000 ms.
        record_ms_ = int64_t(std::llround(double(frames) * 1000.0 / record.sampleRate()));
        for (int i = 0; i < segments_.count(); ++i) {
            const Segment& s = segments_.at(i);
            // Start frame = start_ms * rate / 1000. At 48000 Hz and 480000 frames, a start of
            // 10000 ms gives 480000, which is refused. A segment that starts earlier but runs past
            // the end passes.
            if (uint64_t(s.start_ms) * uint64_t(record.sampleRate()) / 1000 >= frames) {
                // snprintf truncates a longer message to fit the buffer; segments are numbered
                // from 1.
                char text[160];
                std::snprintf(text, sizeof text,
                              "segment %d (%.3f s to %.3f s) lies past the end of the record "
                              "(%.3f s)",
                              i + 1, s.start_ms / 1000.0,
                              (double(s.start_ms) + s.length_ms) / 1000.0,
                              double(record_ms_) / 1000.0);
                return std::string(text);
            }
        }
        return std::nullopt;
    }

    // Stage shares with video: video 0–30, audio 30–55, levels 55–70, packing 70–100. Without
    // video: audio 0–35, levels 35–55, packing 55–100. Settings and comments take no share.
    bool exportInto(std::string& why) {
        const bool video = !sources_.video.empty();
        // Share of the whole export per stage: video, audio, levels, packing.
        const int v_end = video ? 30 : 0;
        const int a_end = video ? 55 : 35;
        const int m_end = video ? 70 : 55;
        if (!sources_.thumbnail.empty() &&
            !writeWholeFileOk(work_.file(storage::canonicalExtension(ProjectMember::Thumbnail)),
                              sources_.thumbnail.data(), sources_.thumbnail.size())) {
            why = "the thumbnail cannot be written beside '" + target_.string() + "'";
            return false;
        }
        if (video && !copyVideo(0, v_end, why)) {
            return false;
        }
        // Aliases the member so run() can report the copied length.
        double& duration_s = duration_s_;
        // Short-circuit order matters: copyAudio sets sxa_ and duration_s before writeSettings and
        // rebuildLevels use them.
        if (!copyAudio(v_end, a_end, duration_s, why) || !writeSettings(duration_s, why) ||
            !rebuildLevels(a_end, m_end, why) || !writeComments(why)) {
            return false;
        }
        // Naming the container through file() registers it for removal if a later step fails.
        const std::string container =
            work_.file(storage::canonicalExtension(ProjectMember::Container));
        if (!storage::createContainer(work_.base(), work_.base(), [&](int percent) {
                return stages_.report(m_end, 100, percent);
            })) {
            why = "the container for '" + target_.string() + "' could not be made (see the log)";
            return false;
        }
        if (!verify(container, duration_s, why)) {
            return false;
        }
        // The target was checked absent, but it may have appeared since; moveNoReplace refuses to
        // replace it.
        if (!storage::moveNoReplace(container, target_.string())) {
            why = "'" + target_.string() + "' could not be written (it exists now?)";
            return false;
        }
        // Reports 100 percent; its return value is not needed once the file is in place.
        stages_.report(0, 100, 100);
        return true;
    }

    // Example: with a 10000 ms record, a segment at 9000 ms lasting 3000 ms becomes 9000..10000.
    bool copyVideo(int from, int to, std::string& why) {
        std::vector<video::VideoSegment> segments;
        for (int i = 0; i < segments_.count(); ++i) {
            const Segment& s = segments_.at(i);
            // Cut at the record's end as the audio is, so that the video's
            // time line is the copied audio's.
            segments.push_back(
                {int64_t(s.start_ms), std::min(int64_t(s.start_ms) + s.length_ms, record_ms_)});
        }
        const std::string avi = work_.file(storage::canonicalExtension(ProjectMember::Video));
        // Cancellation reaches the copier through cancelFlag, and is checked again after it
        // returns.
        const int r = video::copySegments(
            segments, sources_.video, sources_.video_offset, sources_.video_length, avi,
            [&](int percent) { stages_.report(from, to, percent); }, stages_.cancelFlag());
        if (r != 0 || stages_.cancelled()) {
            why = "the video of '" + project_.string() + "' could not be copied (see the log)";
            return false;
        }
        return true;
    }

    // Reopens the source, copies the segments into the working folder, and reads the copy back for
    // its duration.
    bool copyAudio(int from, int to, double& duration_s, std::string& why) {
        storage::RecordStream source;
        if (const int e = source.open(sources_.audio, sources_.audio_offset, sources_.audio_size);
            e != 0) {
            why = "the audio record of '" + project_.string() + "' cannot be read (error " +
                  std::to_string(e) + ")";
            return false;
        }
        std::vector<storage::RecordSegment> segments;
        for (int i = 0; i < segments_.count(); ++i) {
            segments.push_back({segments_.at(i).start_ms, segments_.at(i).length_ms});
        }
        // Kept in a member because rebuildLevels reads the copied audio from this path.
        sxa_ = work_.file(storage::canonicalExtension(ProjectMember::Audio));
        const std::string& sxa = sxa_;
        const int r = storage::copySegments(
            source, segments, sxa, [&](int percent) { return stages_.report(from, to, percent); });
        if (r != storage::kCopyOk) {
            why = "'" + project_.string() + "': " + audioCopyProblem(r);
            return false;
        }
        storage::RecordStream copied;
        if (copied.open(sxa, 0, 0) != 0) {
            why = "the copied audio of '" + project_.string() + "' cannot be read back";
            return false;
        }
        // Measured from the copy's real frame count, e.g. 72000 frames at 48000 Hz gives 1.5 s.
        duration_s = double(copied.frameCount()) / copied.sampleRate();
        if (duration_s < kMinExport_s) {
            why = "the selected segments hold less than 0.5 s of the record";
            return false;
        }
        return true;
    }

    // The project's settings with the duration of the copied audio (the
    // sum of the segments, less what lay past the record's end).
    bool writeSettings(double duration_s, std::string& why) {
        // Writes the original settings bytes, then sets Duration in the Settings section of that
        // copy.
        const std::string path = work_.file(storage::canonicalExtension(ProjectMember::Settings));
        if (!writeWholeFileOk(path, sources_.settings.data(), sources_.settings.size()) ||
            !editIniFile(path, [&](IniDocument& document) {
                return iniSetReal(document, "Settings", "Duration", duration_s);
            })) {
            why = "the settings for '" + target_.string() + "' cannot be written";
            return false;
        }
        return true;
    }

    bool rebuildLevels(int from, int to, std::string& why) {
        const std::string sxm = work_.file(storage::canonicalExtension(ProjectMember::Levels));
        // Offset 0 and size 0 are the arguments given here for the whole loose copy, as when the
        // copy is read back in copyAudio.
        const storage::RebuildResult rebuilt = storage::rebuildMap(
            sxa_, 0, 0, sxm, [&](int percent) { return stages_.report(from, to, percent); });
        if (!rebuilt.ok) {
            why = "the level track for '" + target_.string() + "' could not be built";
            return false;
        }
        return true;
    }

    bool writeComments(std::string& why) {
        // With no comments, no comments member is written at all.
        if (sources_.comments.empty()) {
            return true;
        }
        const storage::CommentsParse parsed =
            storage::decodeCommentsFile(sources_.comments.data(), sources_.comments.size());
        std::vector<storage::CommentSegment> segments;
        for (int i = 0; i < segments_.count(); ++i) {
            segments.push_back({segments_.at(i).start_ms, segments_.at(i).length_ms});
        }
        std::vector<storage::CommentItem> mapped =
            storage::commentsOnSegments(parsed.comments, segments);
        // No comment falls inside the segments, so no comments member is written.
        if (mapped.empty()) {
            return true;
        }
        // Stable, so comments with equal starts keep their mapped order.
        std::stable_sort(mapped.begin(), mapped.end(),
                         [](const auto& a, const auto& b) { return a.start_ms < b.start_ms; });
        const std::vector<uint8_t> bytes = storage::encodeCommentsFile(mapped);
        if (!writeWholeFileOk(work_.file(storage::canonicalExtension(ProjectMember::Comments)),
                              bytes.data(), bytes.size())) {
            why = "the comments for '" + target_.string() + "' cannot be written";
            return false;
        }
        return true;
    }

    // Opens the new container again: its trailer, its audio record and the
    // duration of its information record.
    bool verify(const std::string& container, double duration_s, std::string& why) {
        storage::CProjectContainer check;
        std::optional<storage::ContainerEntry> audio;
        std::optional<storage::ProjectInfo> info;
        storage::RecordStream record;
        // Short-circuit order makes audio set before its offset is used. The audio's length must
        // match within 1e-6 s and the information record's duration within 1e-3 s.
        const bool ok =
            check.open(container) && (audio = check.findMember(MemberType::Audio)).has_value() &&
            record.open(container, audio->offset, audio->length) == 0 &&
            std::abs(double(record.frameCount()) / record.sampleRate() - duration_s) < 1e-6 &&
            (info = check.projectInfo()).has_value() &&
            std::abs(info->duration_s - duration_s) < 1e-3;
        if (!ok) {
            why = "the new container for '" + target_.string() + "' did not read back as written";
        }
        return ok;
    }

    // Exports shorter than this many seconds of copied audio are refused.
    static constexpr double kMinExport_s = 0.5;

    fs::path project_;
    const SegmentList& segments_;
    fs::path target_;
    StageProgress stages_;
    const std::optional<std::vector<storage::CommentItem>>& comments_;
    ExportSources sources_;
    ExportWorkFolder work_;
    std::string sxa_;         // the copied audio
    int64_t record_ms_ = 0;   // the source record's length
    double duration_s_ = 0.0; // the copied audio's length
};

} // namespace

SegmentExportResult
exportSegmentsAsContainer(const std::filesystem::path& project, const SegmentList& segments,
                          const std::filesystem::path& target,
                          const std::function<bool(int)>& progress,
                          const std::optional<std::vector<storage::CommentItem>>& comments) {
    // Times the whole export, failures included, for the log; the result is returned unchanged.
    const int64_t started = platform::steadyTicks();
    SegmentExportResult result = SegmentExport(project, segments, target, progress, comments).run();
    log("Export Segments time %i ms\n",
        static_cast<int>((platform::steadyTicks() - started) / 10000));
    return result;
}

} // namespace sonavirex::app
