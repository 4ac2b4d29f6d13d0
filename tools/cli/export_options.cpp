/*
 * Registers the export verb. It reuses analyze's acoustic options, removes those that send
 * listening sound to files or speakers, and adds the required PROJECT and --out plus a repeatable
 * --segment. Each --segment text is parsed into an ExportSpan as CLI11 delivers it. The final
 * callback then finishes the acoustic options, checks the container extension, and refuses
 * --segment combined with --from/--to. Every refusal goes through refuseOption.
 */
#include "tools/cli/export_options.h"

#include "tools/cli/command_line.h"
#include "tools/cli/option_forms.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>

namespace sonavirex::cli {
namespace {

// The text is split at the first comma, e.g. "10,20.5" gives 10..20.5. A text without a comma, or
// with a side that is not a number, is refused.
ExportSpan parseSpan(const std::string& text) {
    const size_t comma = text.find(',');
    ExportSpan span;
    if (comma == std::string::npos || !parseNumber(text.substr(0, comma), span.from_s) ||
        !parseNumber(text.substr(comma + 1), span.to_s)) {
        refuseOption("--segment", "'" + text + "' is not FROM,TO in seconds");
    }
    // FROM must be at least 0 and TO strictly above it, so "5,5" and "-1,3" are refused.
    if (span.from_s < 0.0 || span.to_s <= span.from_s) {
        refuseOption("--segment", text + ": FROM must be 0 or more and below TO");
    }
    return span;
}

} // namespace

bool exportContainerKnown(const std::string& path) {
    // At least one character must come before the four-character extension, so ".mp4" alone is
    // rejected.
    if (path.size() < 5) {
        return false;
    }
    std::string extension = path.substr(path.size() - 4);
    // Each character is cast to unsigned char before tolower, and the comparison ignores case, so
    // "A.MP4" is accepted.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension == ".mp4" || extension == ".mkv";
}

CLI::App& addExportVerb(CommandLine& line, ExportOptions& o) {
    CLI::App& verb = line.addVerb(
        "export", "turn a recorded project into an ordinary video file with sound: the map over "
                  "the video as the window draws it, at the camera's frame rate");
    verb.footer(
        "PROJECT is a .SXProj file or a .Sonavirex container. The video shows the map over the "
        "project's video (over black without video) with the decibel scale, time, weighting and "
        "band beside it; its sound is the array's omnidirectional signal, or with --listen the "
        "beam at that point, or with --vmic the first virtual microphone, separated. The file "
        "is written under a hidden temporary name and takes its name only when complete; an "
        "existing file is never replaced (FILE-2.mp4, FILE-3.mp4, ... is taken instead).");
    verb.add_option("PROJECT", o.acoustic.project, "the project to export")
        ->required()
        ->type_name("PROJECT");
    verb.add_option("--out", o.out, "the video file to write, .mp4 or .mkv")
        ->required()
        ->type_name("FILE");
    const AcousticOptionHandles acoustic = addAcousticOptions(verb, o.acoustic);
    // The listening signal goes into the video's sound, not into files or
    // the speakers.
    for (const char* name : {"--wav", "--wav-dir", "--play"}) {
        // These options are taken out after addAcousticOptions added them, because here the
        // listening signal goes into the video's sound.
        verb.remove_option(verb.get_option(name));
    }
    CLI::Option* segment =
        verb.add_option_function<std::vector<std::string>>(
                "--segment",
                [&o](const std::vector<std::string>& texts) {
                    // The list is cleared first, so it holds only the values of this call.
                    o.segments.clear();
                    for (const std::string& text : texts) {
                        o.segments.push_back(parseSpan(text));
                    }
                },
                "export only this stretch, FROM to TO seconds of the record; repeat for more "
                "(laid back to back in the order given)")
            ->type_name("FROM,TO")
            ->allow_extra_args(false);
    // This runs after all options are parsed, so the checks see the final values of --out,
    // --segment and --from/--to.
    verb.final_callback([&o, acoustic, segment] {
        finishAcousticOptions(o.acoustic, acoustic);
        if (!exportContainerKnown(o.out)) {
            refuseOption("--out", "'" + o.out + "' is neither a .mp4 nor a .mkv file");
        }
        // A --from above 0 or a --to of 0 or more counts as given.
        if (segment->count() > 0 && (o.acoustic.from_s > 0.0 || o.acoustic.to_s >= 0.0)) {
            refuseOption("--segment", "give either --segment or --from/--to");
        }
    });
    return verb;
}

} // namespace sonavirex::cli
