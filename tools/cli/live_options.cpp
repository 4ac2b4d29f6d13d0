/*
 * Declares the options of the live verb, storing each parsed value straight into a LiveOptions
 * that must outlive the parse, and turns the parsed options into session options. Single-option
 * checks throw through refuseOption as each value arrives. Checks that span several options run in
 * the final callback, once all of them are stored. liveSessionOptions picks the built-in layout
 * for the microphone count and either the circling noise scene or a scene of the given sources.
 */
#include "tools/cli/live_options.h"

#include "app/live/live_device.h"
#include "tools/cli/command_line.h"
#include "tools/cli/device_options.h"
#include "tools/cli/option_forms.h"

#include <CLI/CLI.hpp>
#include <cstdio>

namespace sonavirex::cli {
namespace {

bool endsWith(const std::string& text, const std::string& suffix) {
    // The text must be strictly longer than the suffix, so a bare ".mp4" is refused as a file
    // name.
    return text.size() > suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

LiveOptions::LiveOptions() {
    // Live runs start at 2 m. The --distance help reads this value when the option is added, so it
    // shows 2 as the default.
    settings.baseDistance_m = 2.0f;
}

CLI::App& addLiveVerb(CommandLine& line, LiveOptions& o) {
    CLI::App& verb = line.addVerb(
        "live", "run the acoustic camera in real time without a window: snapshots, peaks and "
                "the annotated video");
    verb.footer(
        "The emulated array and the synthetic camera stand in for missing hardware (--array, "
        "--camera), and the output says so. Written into --out:\n"
        "  snapshot-NNN.png  the map over the camera picture, every --snapshot-every seconds "
        "and at the end\n"
        "  peaks.csv         each map's peak: frame,column,row,x_m,y_m,level_db\n"
        "  annotated.mp4     the map over the camera picture at the camera's frame rate\n"
        "Every picture has the decibel scale, the time, the weighting and the band beside the "
        "map, and uses the calibration the window stored for its camera and size.");
    // The low bound is open, so 0 is refused: the range is above 0 and at most 86400 s.
    addNumberOption(verb, "--seconds", o.seconds, {0.0, 86400.0, true, "s"}, "S",
                    "how long to run; with --record, how long to record, counted from the "
                    "recording's start");
    verb.add_option("--out", o.out, "the output folder, created when missing (default .)")
        ->type_name("DIR");
    addMicsOption(verb, o.mics);
    addSourceOption(verb, o.sources)
        ->description("a source standing still at x,y,z metres in the array frame (x to the "
                      "left of the picture, y down, z into the scene); signal: noise "
                      "(default), tone:HZ, sweep:FROM:TO (Hz) or speech; repeat for more "
                      "sources (default: one noise source circling the scene)");
    addGridOption(verb, o.settings.grid);
    addFrameOption(verb, o.settings.frameSize);
    addDistanceOption(verb, o.settings.baseDistance_m);
    addNumberOption(verb, "--snapshot-every", o.snapshot_every_s, {0.0, 86400.0, true, "s"}, "S",
                    "the time between snapshots");
    addPictureSizeOption(verb, "--video", o.video_width, o.video_height, "the camera picture size");
    verb.add_option_function<std::string>(
            "--annotated",
            [&o](const std::string& name) {
                // A name is accepted only with no '/' and a lowercase .mp4 or .avi ending.
                // "clips/a.mp4" and "a.MP4" are refused; "none" switches the video off.
                const bool file = name.find('/') == std::string::npos &&
                                  (endsWith(name, ".mp4") || endsWith(name, ".avi"));
                if (name != "none" && !file) {
                    refuseOption("--annotated", "'" + name +
                                                    "' is neither none nor a file name ending in "
                                                    ".mp4 or .avi (no folder)");
                }
                // This is reached only when the name was accepted, because refuseOption throws.
                o.annotated = name;
            },
            "the annotated video's file name in --out, .mp4 or .avi; none: no video (default "
            "annotated.mp4)")
        ->type_name("none|NAME.mp4|NAME.avi");
    verb.add_flag("--record", o.record,
                  "record the whole run into a project in the record folder; the last line "
                  "printed is then 'project: PATH' (its .SXProj file)");
    verb.add_option("--records", o.records,
                    "the record folder (default: Records in the data folder)")
        ->type_name("DIR");
    verb.add_flag("--counter-pattern", o.counter_pattern,
                  "the emulated array sends its counter pattern (each sample names its channel "
                  "and frame) instead of the scene");
    verb.add_option_function<std::string>(
            "--emulate-loss",
            [&o](const std::string& text) {
                unsigned long long block = 0;
                unsigned long long count = 0;
                char end = 0;
                // %c catches trailing text: "10:5" converts 2 fields and passes, "10:5x" converts
                // 3 and "10" converts 1, and both are refused. A minus sign wraps to a huge value,
                // so "-1:5" fails the upper bound.
                if (std::sscanf(text.c_str(), "%llu:%llu%c", &block, &count, &end) != 2 ||
                    block < 4 || block > 0xFFFFFFFFull || count < 1 || count > 100000) {
                    refuseOption("--emulate-loss", "'" + text +
                                                       "' is not AFTER:COUNT (4 or more blocks "
                                                       "after, 1 to 100000 blocks lost)");
                }
                // After the bounds above, both values fit in uint32_t.
                o.loss_block = static_cast<uint32_t>(block);
                o.loss_blocks = static_cast<uint32_t>(count);
            },
            "the emulated array loses COUNT blocks of every stream, AFTER blocks after the "
            "recording started (or the run, without --record), as a stalled bus does (a fault "
            "test)")
        ->type_name("AFTER:COUNT");
    addDeviceOptions(verb, o.array, o.camera);
    addListeningOptions(verb, o.listening);
    addRenderOptions(verb, o.render);
    addProcessorOptions(verb, o.processor);
    // Runs after every option is stored, whatever their order on the line. Only an explicitly
    // serial array is refused here; auto is checked at run time against the device chosen.
    verb.final_callback([&o] {
        checkListeningOptions(o.listening, o.settings, o.mics);
        finishRenderOptions(o.render, o.settings);
        if (o.counter_pattern && o.array.kind == app::ArrayRequest::Kind::Serial) {
            refuseOption("--counter-pattern", "only the emulated array sends the counter pattern");
        }
        if (o.loss_blocks > 0 && o.array.kind == app::ArrayRequest::Kind::Serial) {
            refuseOption("--emulate-loss", "only the emulated array can be told to lose blocks");
        }
    });
    return verb;
}

app::LiveSessionOptions liveSessionOptions(const LiveOptions& options) {
    // mics is one of the counts --mics allows, and the result is used without a null check.
    const array::ArrayLayout& layout = *array::defaultLayoutForMicCount(options.mics);
    app::LiveSessionOptions session;
    session.layout = &layout;
    session.settings = options.settings;
    session.video_width = options.video_width;
    session.video_height = options.video_height;
    session.recorder.record_folder = options.records;
    session.array_request = options.array;
    session.camera_request = options.camera;
    if (options.sources.empty()) {
        // Without --source, the emulated array plays the moving noise scene at the base distance.
        session.scene = app::movingSourceScene(layout, options.settings.baseDistance_m);
        return session;
    }
    std::vector<device::SceneSource> sources;
    for (const scene::PointSource& given : options.sources) {
        device::SceneSource source;
        source.signal = given.signal;
        // The given signal is kept but its level is replaced, so every source plays at
        // kLiveSourceLevel. Only the path start is set, from the given position.
        source.signal.level = app::kLiveSourceLevel;
        source.path.start = given.position;
        sources.push_back(source);
    }
    session.scene = app::sourcesScene(layout, std::move(sources));
    return session;
}

} // namespace sonavirex::cli
