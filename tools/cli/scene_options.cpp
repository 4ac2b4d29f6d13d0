/*
 * Holds the defaults and the bindings of the "scene" verb. The constructor replaces some engine
 * defaults before parsing, so that the command line can still override them. addSceneVerb binds
 * every option into the given SceneOptions, and its final callback completes the band and checks
 * the settings once all options are parsed.
 */
#include "tools/cli/scene_options.h"

#include "tools/cli/command_line.h"
#include "tools/cli/option_forms.h"

#include <CLI/CLI.hpp>

namespace sonavirex::cli {

SceneOptions::SceneOptions() {
    settings.frameSize = 4096;
    settings.baseDistance_m = 3.0f;
    settings.grid = array::GridSize{384, 216};
}

CLI::App& addSceneVerb(CommandLine& line, SceneOptions& o) {
    CLI::App& verb = line.addVerb(
        "scene", "synthesise point sources in front of a built-in array, run the engine and "
                 "write the rendered map as a PNG picture");
    addSourceOption(verb, o.sources)->required();
    addMicsOption(verb, o.mics);
    addRateOption(verb, o.settings.sampleRate_hz);
    addFrameOption(verb, o.settings.frameSize);
    addOverlapOption(verb, o.settings.overlapDivisor);
    addGridOption(verb, o.settings.grid);
    addDistanceOption(verb, o.settings.baseDistance_m);
    addHiResOption(verb, o.settings.hiResFactor);
    addWeightingOption(verb, o.settings.weighting);
    CLI::Option* band = addBandOption(verb, o.settings.bandLow_hz, o.settings.bandHigh_hz);
    addNumberOption(verb, "--noise", o.noiseLevel, {0.0, 1.0, false, "of full scale"}, "LEVEL",
                    "the rms sensor noise");
    addNumberOption(verb, "--range", o.range_db, {0.1, 30.0, false, "dB"}, "DB",
                    "the decibel range of the picture");
    addWholeNumberOption(verb, "--blocks", o.blocks, 1, 100000, "blocks", "N",
                         "the blocks to process", "enough to fill the analysis window, plus one");
    addThreadsOption(verb, o.threads);
    addProcessorOptions(verb, o.processor);
    verb.add_option("--out", o.out, "the PNG file to write (default map.png)")->type_name("FILE");
    // Captures o by reference and the band option's pointer, so both must outlive the parse; it
    // runs after every option has been stored.
    verb.final_callback([&o, band] {
        // The hi-res factor is checked before the band is completed.
        checkHiRes(o.settings);
        // Without --band the full band is used, from 0 up to half the sample rate; for example,
        // 48000 Hz gives 0..24000 Hz. checkBand then sees this band.
        if (band->count() == 0) {
            o.settings.bandLow_hz = 0.0f;
            o.settings.bandHigh_hz = float(o.settings.sampleRate_hz) / 2.0f;
        }
        checkBand(o.settings);
    });
    return verb;
}

} // namespace sonavirex::cli
