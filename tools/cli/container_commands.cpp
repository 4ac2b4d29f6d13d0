/*
 * Adds and runs the pack, unpack, info and compact verbs of the command line. Each add function
 * binds a verb's options to an options struct, and the matching run function reads that struct
 * after parsing. Pack takes the segment export when --segment was given and whole-project
 * container creation otherwise. Pack and compact show progress on stderr only when stderr is a
 * terminal, and each run clears that line afterwards with endProgress. Info opens a container or a
 * loose project by its extension, lists every member with its size and checks it, and keeps the
 * first problem found as the reason for exit code 1.
 */
#include "tools/cli/container_commands.h"

#include "app/playback/segment_export.h"
#include "storage/container/container_compaction.h"
#include "storage/container/project_container.h"
#include "storage/project/mic_array_ids.h"
#include "storage/project/project_file.h"
#include "storage/project/project_location.h"
#include "storage/record/record_header.h"
#include "storage/session/project_paths.h"
#include "storage/session/thumbnail_bmp.h"
#include "tools/cli/command_line.h"
#include "tools/cli/counter_record_check.h"
#include "tools/cli/option_forms.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace sonavirex::cli {
namespace {

namespace fs = std::filesystem;

// Returns kExitFailed so a run function can end with 'return failWith(...)'; the message goes to
// stderr so stdout keeps only results.
int failWith(const char* verb, const std::string& reason) {
    std::fprintf(stderr, "sonavirex-cli %s: %s\n", verb, reason.c_str());
    return kExitFailed;
}

// "\r 42%" on a terminal, nothing otherwise.
storage::ContainerProgress terminalProgress() {
    // Not a terminal: an empty function, so redirected stderr gets no carriage-return progress;
    // pack's wrapper tests for that emptiness before calling it.
    if (::isatty(STDERR_FILENO) == 0) {
        return {};
    }
    // last starts at -1 so the first percent always prints; calls repeating the same percent write
    // nothing. The function always returns true.
    return [last = -1](int percent) mutable {
        if (percent != last) {
            last = percent;
            // "%3d%%" is at most four characters wide (100%), which the four spaces of endProgress
            // cover.
            std::fprintf(stderr, "\r%3d%%", percent);
        }
        return true;
    };
}

void endProgress() {
    // Clears the line terminalProgress wrote and returns the cursor, only on a terminal since
    // nothing was written otherwise.
    if (::isatty(STDERR_FILENO) != 0) {
        std::fprintf(stderr, "\r    \r");
    }
}

std::string withoutExtension(const std::string& path) {
    // replace_extension with no argument drops the last extension, so 'rec/a.SXProj' becomes
    // 'rec/a'; createContainer is given such stems for both project and output.
    fs::path p(path);
    return p.replace_extension().string();
}

// Why a member's bytes are not what its type holds; empty when they are.
std::string memberProblem(storage::MemberType type, const std::vector<uint8_t>& bytes) {
    using storage::MemberType;
    switch (type) {
    case MemberType::Audio: {
        // decodeRecordHeader reads kRecordHeaderBytes from the buffer, so a shorter member is
        // refused before it is decoded.
        if (bytes.size() < storage::kRecordHeaderBytes) {
            return "shorter than its header";
        }
        const char* problem =
            storage::recordHeaderProblem(storage::decodeRecordHeader(bytes.data()));
        return problem != nullptr ? problem : "";
    }
    case MemberType::Thumbnail: {
        const char* problem = storage::thumbnailBmpProblem(bytes.data(), bytes.size());
        return problem != nullptr ? problem : "";
    }
    case MemberType::Info: {
        const char* problem = storage::infoRecordProblem(bytes.data(), bytes.size());
        return problem != nullptr ? problem : "";
    }
    // Member types without a format check of their own are only refused when they hold no bytes.
    default:
        return bytes.empty() ? "empty" : "";
    }
}

// The longest time a segment list holds: its milliseconds are 32-bit.
constexpr double kMaxSegmentTime_s = 4294967.0;

// "FROM,TO" in seconds: FROM at least 0, TO above FROM.
void parseSegment(const std::string& option, const std::string& text, PackSegment& segment) {
    // No comma, or either side not read as a number, refuses the option.
    const size_t comma = text.find(',');
    double from = 0.0;
    double to = 0.0;
    if (comma == std::string::npos || !parseNumber(text.substr(0, comma), from) ||
        !parseNumber(text.substr(comma + 1), to)) {
        refuseOption(option, "'" + text + "' is not FROM,TO in seconds");
    }
    // The upper bound keeps TO in milliseconds within uint32_t: 4294967 s is 4294967000 ms, below
    // 4294967295, so the casts in packSegments cannot overflow.
    if (from < 0.0 || to <= from || to > kMaxSegmentTime_s) {
        refuseOption(option, text + ": FROM must be 0 or more and below TO (at most 4294967 s)");
    }
    // Rounding to whole milliseconds can collapse a pair that passed the check above:
    // 1.0001,1.0004 gives 1000 and 1000 ms, which would make a zero-length segment.
    if (std::llround(to * 1000.0) <= std::llround(from * 1000.0)) {
        refuseOption(option, text + ": the segment is shorter than a millisecond");
    }
    segment = PackSegment{from, to};
}

int packSegments(const PackOptions& o) {
    app::SegmentList list;
    for (const PackSegment& s : o.segments) {
        // Rounded the same way as in parseSegment, so to is above from here and to - from is at
        // least 1 ms.
        const auto from = static_cast<uint32_t>(std::llround(s.from_s * 1000.0));
        const auto to = static_cast<uint32_t>(std::llround(s.to_s * 1000.0));
        // appendRaw fails once the list already holds kMaxSegments segments; the message takes its
        // count from that constant.
        if (!list.appendRaw(app::Segment{from, to - from})) {
            return failWith("pack", "more than " + std::to_string(app::kMaxSegments) + " segments");
        }
    }
    list.normalise(); // overlapping segments are packed once
    const storage::ContainerProgress progress = terminalProgress();
    const app::SegmentExportResult result = app::exportSegmentsAsContainer(
        o.project, list, o.out, [&](int percent) { return !progress || progress(percent); });
    // Runs before the result is checked, so a failure message starts on a cleared line.
    endProgress();
    if (!result.ok) {
        return failWith("pack", result.message);
    }
    std::printf("wrote %s (%.3f s)\n", o.out.c_str(), result.duration_s);
    return kExitDone;
}

// Prints the four project fields used by both the container branch and the loose-project branch of
// info.
void printProject(const storage::ProjectInfo& info) {
    std::printf("date: %s %s\n", info.date.c_str(), info.time.c_str());
    std::printf("duration: %.3f s\n", info.duration_s);
    std::printf("array: %s\n", std::string(storage::modelName(info.micArrayId)).c_str());
    std::printf("sample rate: %d Hz\n", info.sampleRate_hz);
}

} // namespace

CLI::App& addPackVerb(CommandLine& line, PackOptions& o) {
    CLI::App& verb = line.addVerb(
        "pack", "pack a recorded project into one .Sonavirex file, or only segments of it");
    // With --segment, PROJECT goes straight to the segment export, which is why the help also
    // names .Sonavirex; without it runPackCommand demands .SXProj.
    verb.add_option("project", o.project,
                    "the project's .SXProj file (with --segment also a .Sonavirex file)")
        ->required()
        ->type_name("PROJECT");
    // All --segment values arrive in one call. The vector is cleared first and then filled in the
    // order given; packSegments later normalises the list.
    verb.add_option_function<std::vector<std::string>>(
            "--segment",
            [&o](const std::vector<std::string>& texts) {
                o.segments.clear();
                for (const std::string& text : texts) {
                    PackSegment segment;
                    parseSegment("--segment", text, segment);
                    o.segments.push_back(segment);
                }
            },
            "pack only this stretch, FROM to TO seconds of the record; repeat for more "
            "(laid back to back in the order of time; overlaps are packed once)")
        ->type_name("FROM,TO")
        ->allow_extra_args(false);
    verb.add_option("--out", o.out, "the container to write (never replaces a file)")
        ->required()
        ->type_name("FILE.Sonavirex");
    return verb;
}

CLI::App& addUnpackVerb(CommandLine& line, UnpackOptions& o) {
    CLI::App& verb = line.addVerb("unpack", "unpack a .Sonavirex file into loose project files");
    verb.add_option("container", o.container, "the container")
        ->required()
        ->type_name("FILE.Sonavirex");
    verb.add_option("--out", o.out, "the folder for the files (existing files are kept)")
        ->required()
        ->type_name("DIR");
    return verb;
}

CLI::App& addInfoVerb(CommandLine& line, InfoOptions& o) {
    CLI::App& verb = line.addVerb(
        "info", "what a project or container holds: name, date, duration, array, sample rate, "
                "channels, members with sizes; exit 1 and the reason when a member is not valid");
    verb.add_option("path", o.path, "a .SXProj or .Sonavirex file")->required()->type_name("PATH");
    // Only the loose-project branch of runInfoCommand runs the counter check; for a container the
    // flag has no effect.
    verb.add_flag("--verify-counter", o.verify_counter,
                  "read a loose project's audio back and check the emulated array's counter "
                  "pattern: no sample lost or misplaced");
    // Read only together with verify_counter, since the check is not run otherwise.
    verb.add_flag("--allow-gaps", o.allow_gaps,
                  "with --verify-counter: streams of zeros (audio the array lost while it "
                  "streamed, filled to keep the time) are counted instead of failing the check");
    return verb;
}

CLI::App& addCompactVerb(CommandLine& line, CompactOptions& o) {
    CLI::App& verb = line.addVerb(
        "compact", "reclaim the space that updates of a .Sonavirex file left behind (the members "
                   "stay as they are; the file is replaced only by its checked, compacted copy)");
    verb.add_option("container", o.container, "the container")
        ->required()
        ->type_name("FILE.Sonavirex");
    return verb;
}

int runCompactCommand(const CompactOptions& o) {
    // compactContainer gets terminalProgress's function directly, which is empty when stderr is
    // not a terminal.
    const storage::CompactionResult result =
        storage::compactContainer(o.container, terminalProgress());
    endProgress();
    if (!result.ok) {
        return failWith("compact", result.why);
    }
    // Equal sizes before and after mean there was no dead space to remove.
    if (result.after == result.before) {
        std::printf("%s: nothing to reclaim (%llu bytes)\n", o.container.c_str(),
                    static_cast<unsigned long long>(result.before));
    } else {
        std::printf("%s: %llu -> %llu bytes\n", o.container.c_str(),
                    static_cast<unsigned long long>(result.before),
                    static_cast<unsigned long long>(result.after));
    }
    return kExitDone;
}

int runPackCommand(const PackOptions& o) {
    // Segments take the segment export, which skips the extension checks below, so PROJECT may
    // also be a .Sonavirex file there.
    if (!o.segments.empty()) {
        return packSegments(o);
    }
    // Both paths are judged by extension alone, before anything is opened.
    if (storage::memberForExtension(fs::path(o.project).extension().string()) !=
        storage::ProjectMember::Settings) {
        return failWith("pack", "'" + o.project + "' is no .SXProj file");
    }
    if (storage::memberForExtension(fs::path(o.out).extension().string()) !=
        storage::ProjectMember::Container) {
        return failWith("pack", "'" + o.out + "' does not end in .Sonavirex");
    }
    // createContainer takes paths without extension and returns only a boolean, hence the
    // message's pointer to the log.
    const bool packed = storage::createContainer(withoutExtension(o.project),
                                                 withoutExtension(o.out), terminalProgress());
    endProgress();
    if (!packed) {
        return failWith("pack", "'" + o.out + "' could not be made (see the log)");
    }
    std::printf("wrote %s\n", o.out.c_str());
    return kExitDone;
}

int runUnpackCommand(const UnpackOptions& o) {
    if (!storage::unpackContainer(o.container, o.out)) {
        return failWith("unpack", "'" + o.container + "' could not be unpacked");
    }
    // Lists every entry in the output folder after unpacking, so files that were already there are
    // listed too.
    for (const auto& entry : fs::directory_iterator(o.out)) {
        std::printf("wrote %s\n", entry.path().string().c_str());
    }
    return kExitDone;
}

int runInfoCommand(const InfoOptions& o) {
    const fs::path path(o.path);
    const auto kind = storage::memberForExtension(path.extension().string());
    // The name is the file stem. It prints before the kind is checked, so even an unknown
    // extension gets its name line before the failure.
    std::printf("name: %s\n", path.stem().string().c_str());
    std::string problem;
    if (kind == storage::ProjectMember::Container) {
        storage::CProjectContainer container;
        // A container that cannot be opened ends info at once, with no member list.
        if (!container.open(o.path)) {
            return failWith("info", "'" + o.path + "' is no valid container");
        }
        // projectInfo may be empty; the date, duration, array and sample-rate lines are then left
        // out.
        if (const auto info = container.projectInfo()) {
            printProject(*info);
        }
        std::vector<uint8_t> header;
        // The channel count comes from the audio member's record header; that member is read here
        // and again in the member loop below.
        if (container.readMember(storage::MemberType::Audio, header) &&
            header.size() >= storage::kRecordHeaderBytes) {
            std::printf("channels: %u\n", storage::decodeRecordHeader(header.data()).channels);
        }
        // Every trailer entry is listed, even after a problem; only the first problem found is
        // kept for the final verdict.
        for (uint32_t i = 0; i < container.trailer().count; ++i) {
            const storage::ContainerEntry& e = container.trailer().entries[i];
            const auto type = static_cast<storage::MemberType>(e.type);
            std::vector<uint8_t> bytes;
            std::string why;
            // Video and Levels members, and any member longer than kMaxReadMemberBytes, are listed
            // with their size but not read or checked.
            if (type == storage::MemberType::Video || type == storage::MemberType::Levels ||
                e.length > storage::kMaxReadMemberBytes) {
                why = ""; // large or media members are read in place by their readers
            } else if (!container.readMember(type, bytes)) {
                why = "cannot be read";
            } else {
                why = memberProblem(type, bytes);
            }
            std::printf("member %s: %llu bytes%s%s\n", storage::memberTypeName(type),
                        static_cast<unsigned long long>(e.length), why.empty() ? "" : ": ",
                        why.c_str());
            if (!why.empty() && problem.empty()) {
                problem = std::string(storage::memberTypeName(type)) + ": " + why;
            }
        }
    } else if (kind == storage::ProjectMember::Settings) {
        storage::ProjectInfo info;
        // A failed read only records the problem; info is still printed below with whatever
        // readPlayableProject left in it.
        if (std::string why; !storage::readPlayableProject(o.path, info, why)) {
            problem = "settings: not a valid project: " + why;
        }
        printProject(info);
        // Each project extension other than the container's is tried beside the .SXProj, and a
        // missing file is skipped without a line.
        for (const std::string_view extension : storage::projectExtensions()) {
            const auto member = storage::memberForExtension(extension);
            if (member == storage::ProjectMember::Container) {
                continue;
            }
            fs::path file = path;
            file.replace_extension(std::string(extension));
            std::error_code ec;
            // Passing ec keeps a failing filesystem query from throwing; such a file counts as
            // missing.
            if (!fs::exists(file, ec)) {
                continue;
            }
            std::printf("member %s: %llu bytes\n", file.filename().string().c_str(),
                        static_cast<unsigned long long>(fs::file_size(file, ec)));
            // Only the thumbnail and audio files are checked; other existing members are listed by
            // size alone.
            if (member == storage::ProjectMember::Thumbnail) {
                storage::ThumbnailImage image;
                if (!storage::readThumbnailBmp(file.string(), image) && problem.empty()) {
                    problem = "thumbnail: not a valid thumbnail";
                }
            }
            if (member == storage::ProjectMember::Audio) {
                // Only the header is read. A file shorter than kRecordHeaderBytes leaves the
                // stream failed, which gives the 'shorter than its header' reason and no channels
                // line.
                std::vector<uint8_t> header(storage::kRecordHeaderBytes);
                std::ifstream in(file, std::ios::binary);
                in.read(reinterpret_cast<char*>(header.data()), std::streamsize(header.size()));
                const std::string why = in ? memberProblem(storage::MemberType::Audio, header)
                                           : "shorter than its header";
                if (in) {
                    std::printf("channels: %u\n",
                                storage::decodeRecordHeader(header.data()).channels);
                }
                if (!why.empty() && problem.empty()) {
                    problem = "audio: " + why;
                }
                // Runs only when the header check above passed and reads the whole file again.
                // Success prints the frame count; failure becomes the problem only if none was
                // recorded before.
                if (o.verify_counter && why.empty()) {
                    const CounterRecordCheck check =
                        checkCounterRecord(file.string(), o.allow_gaps);
                    if (check.ok) {
                        std::printf("counter pattern continuous: %llu frames",
                                    static_cast<unsigned long long>(check.frames));
                        if (o.allow_gaps) {
                            std::printf(", %llu with a stream of zeros",
                                        static_cast<unsigned long long>(check.gap_frames));
                        }
                        std::printf("\n");
                    } else if (problem.empty()) {
                        problem = "audio: counter pattern broken: " + check.problem;
                    }
                }
            }
        }
    } else {
        return failWith("info", "'" + o.path + "' is neither .SXProj nor .Sonavirex");
    }
    if (!problem.empty()) {
        std::printf("not valid: %s\n", problem.c_str());
        return kExitFailed;
    }
    std::printf("valid\n");
    return kExitDone;
}

} // namespace sonavirex::cli
