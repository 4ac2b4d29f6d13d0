/*
 * Declares and checks the options of the analyze verb. addAcousticOptions puts the acoustic
 * options shared with export on a verb and returns handles to band, frame and --to.
 * finishAcousticOptions, called from the verb's final callback once every option is parsed, uses
 * those handles to tell given values from defaults and checks --to against --from. addAnalyzeVerb
 * builds the verb, adds the project, --annotated and --out, and refuses listening options that
 * need a real-time run or have no file to go to. Every value lands in the AnalyzeOptions passed by
 * reference, which the option lambdas capture by reference.
 */
#include "tools/cli/analyze_options.h"

#include "tools/cli/command_line.h"
#include "tools/cli/option_forms.h"

#include <CLI/CLI.hpp>

namespace sonavirex::cli {
namespace {

// Splits at every comma and keeps empty pieces, starting from one empty part so text without a
// comma comes back whole: "1,,2" gives "1", "" and "2", and "3,4," gives "3", "4" and "", so a
// trailing comma counts as a third part.
std::vector<std::string> splitCommas(const std::string& text) {
    std::vector<std::string> parts(1);
    for (const char c : text) {
        if (c == ',') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

} // namespace

AnalyzeOptions::AnalyzeOptions() {
    // Only the grid is set here; the other settings keep what EngineSettings starts with until
    // options override them.
    settings.grid = engine::kDefaultGrid;
}

// Parses into a local HoleOption and copies it to hole only after both checks pass, so a refused
// text leaves hole as it was. With two parts, size keeps HoleOption's default. "2.5,-1,3" gives x
// 2.5, y -1 and size 3; "1,2,4" passes the shape check and fails the size check.
bool parseHole(const std::string& text, HoleOption& hole, std::string& error) {
    const std::vector<std::string> parts = splitCommas(text);
    HoleOption parsed;
    if (parts.size() < 2 || parts.size() > 3 || !parseNumber(parts[0], parsed.x_m) ||
        !parseNumber(parts[1], parsed.y_m) ||
        (parts.size() == 3 && !parseWholeNumber(parts[2], parsed.size))) {
        error = "'" + text + "' is not x,y[,size] (metres on the map plane, size 1, 2 or 3)";
        return false;
    }
    // Kept apart from the shape check so a well-formed text with a bad size gets its own message.
    if (parsed.size < 1 || parsed.size > 3) {
        error = "'" + text + "': the size is 1 (small), 2 (medium) or 3 (large)";
        return false;
    }
    hole = parsed;
    return true;
}

// Only band, frame and --to come back as handles, because finishAcousticOptions needs their counts
// to tell a given value from a default.
AcousticOptionHandles addAcousticOptions(CLI::App& verb, AnalyzeOptions& o) {
    CLI::Option* band = addBandOption(verb, o.settings.bandLow_hz, o.settings.bandHigh_hz);
    CLI::Option* frame = addFrameOption(verb, o.settings.frameSize);
    frame->description(frame->get_description() + "; default: the project's");
    addOverlapOption(verb, o.settings.overlapDivisor);
    addGridOption(verb, o.settings.grid);
    // The long description set on the returned option replaces the short one passed in.
    addNumberOption(verb, "--distance", o.distance_m, {0.5, 50.0, false, "m"}, "M",
                    "the base distance, taken to the nearest of the distance table (0: the "
                    "project's)")
        ->description("the base distance from the array to the scene, 0.5 .. 50 m, taken to the "
                      "nearest of the distance table and said so (default: the project's)");
    addHiResOption(verb, o.settings.hiResFactor);
    addWeightingOption(verb, o.settings.weighting);
    // Each --hole takes one value and is repeated for more holes; CLI11 hands the callback every
    // text at once.
    verb.add_option_function<std::vector<std::string>>(
            "--hole",
            [&o](const std::vector<std::string>& texts) {
                // Clears first, so the holes are exactly the texts of this call and are never
                // appended to an earlier list.
                o.holes.clear();
                for (const std::string& text : texts) {
                    HoleOption hole;
                    std::string error;
                    if (!parseHole(text, hole, error)) {
                        refuseOption("--hole", error);
                    }
                    o.holes.push_back(hole);
                }
            },
            "a hole in the map at x,y metres on the map plane (x to the left of the picture, y "
            "down), size 1 small (default), 2 medium or 3 large; repeat for more holes")
        ->type_name("x,y[,size]")
        ->allow_extra_args(false);
    addNumberOption(verb, "--from", o.from_s, {0.0, 1e7, false, "s"}, "S",
                    "the record time the analysis starts at");
    CLI::Option* to = addNumberOption(verb, "--to", o.to_s, {0.0, 1e7, true, "s"}, "S",
                                      "the record time the analysis ends at");
    to->description("the record time the analysis ends at, above 0 s (default: the end)");
    addNumberOption(verb, "--range", o.range_db, {0.1, 30.0, false, "dB"}, "DB",
                    "the decibel range of the pictures");
    addThreadsOption(verb, o.threads);
    addListeningOptions(verb, o.listening);
    addRenderOptions(verb, o.render, false);
    return AcousticOptionHandles{band, frame, to};
}

// finishRenderOptions runs first, on the render options and the settings.
void finishAcousticOptions(AnalyzeOptions& o, const AcousticOptionHandles& handles) {
    finishRenderOptions(o.render, o.settings);
    o.band_given = handles.band->count() > 0;
    o.frame_given = handles.frame->count() > 0;
    // Without --frame the frame comes from the project, so HiRes can only be checked against it
    // later.
    if (o.frame_given) {
        checkHiRes(o.settings); // with the project's frame: once the project is open
    }
    // Only a given --to is compared: the default -1 means "to the end" and would always fail the
    // test. --from 10 --to 10 is refused; --from 10 alone leaves to_s at -1 and passes.
    if (handles.to->count() > 0 && o.to_s <= o.from_s) {
        refuseOption("--to", "the end must lie after --from");
    }
}

CLI::App& addAnalyzeVerb(CommandLine& line, AnalyzeOptions& o) {
    CLI::App& verb = line.addVerb(
        "analyze", "run the engine over a recorded project with any acoustic settings, as fast "
                   "as the machine allows: peaks, a picture per second, the annotated video");
    verb.footer(
        "PROJECT is a .SXProj file (its .SXA record, and .AVI video when there is one, beside "
        "it) or a .Sonavirex container. Written into --out:\n"
        "  peaks.csv      each map's peak: frame,time_s,column,row,x_m,y_m,level_db\n"
        "  map-NNNN.png   the map over the video picture of second NNNN of the record (over "
        "black without video)\n"
        "  annotated.mp4  with --annotated mp4: the map over the video with the record's "
        "sound\n"
        "Every picture has the decibel scale, the time, the weighting and the band beside the "
        "map, and uses the calibration the window stored for its camera and size.");
    verb.add_option("PROJECT", o.project, "the project to analyse")
        ->required()
        ->type_name("PROJECT");
    const AcousticOptionHandles acoustic = addAcousticOptions(verb, o);
    verb.add_option_function<std::string>(
            "--annotated",
            [&o](const std::string& kind) {
                // Any word other than none or mp4 is refused; annotated is true only for mp4.
                if (kind != "none" && kind != "mp4") {
                    refuseOption("--annotated", "'" + kind + "' is neither none nor mp4");
                }
                o.annotated = kind == "mp4";
            },
            "mp4: also write annotated.mp4, the map over the video with the record's sound "
            "(default none)")
        ->type_name("none|mp4");
    verb.add_option("--out", o.out, "the output folder, created when missing (default .)")
        ->type_name("DIR");
    addProcessorOptions(verb, o.processor);
    // The final callback runs after every option is set, so these checks see all the values
    // together. The handles are captured by copy and the options by reference.
    verb.final_callback([&o, acoustic] {
        finishAcousticOptions(o, acoustic);
        // analyze runs unpaced, so there is no live playback to feed.
        if (o.listening.play) {
            refuseOption("--play", "analyze runs as fast as it can, not in real time: keep the "
                                   "signal with --listen and --wav or --vmic and --wav-dir");
        }
        if (o.listening.listen && o.listening.wav.empty()) {
            refuseOption("--listen", "analyze keeps the signal only as a file: add --wav FILE");
        }
        if (!o.listening.vmics.empty() && o.listening.wav_dir.empty()) {
            refuseOption("--vmic", "analyze keeps the signals only as files: add --wav-dir DIR");
        }
    });
    return verb;
}

} // namespace sonavirex::cli
