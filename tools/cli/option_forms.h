#pragma once

// The option forms the verbs of sonavirex-cli share, so that "--grid 96x54"
// or "--source 0.5,0,2,tone:1000" mean the same to every verb. Each form
// parses its whole value strictly (decimal, finite, in range, from its table)
// and refuses anything else with a message naming the option. Values are
// stored into the given variable, whose value at the time of the call is the
// default the help shows.

#include "engine/settings/engine_settings.h"
#include "tools/scene/scene_blocks.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace sonavirex::cli {

// Ends the parse with a usage error about option; for the checks of option
// combinations in a verb's final callback.
[[noreturn]] void refuseOption(const std::string& option, const std::string& why);

// The whole text as a finite decimal number.
bool parseNumber(std::string_view text, double& value);
// The whole text as a whole decimal number.
bool parseWholeNumber(std::string_view text, int& value);

// A number in [low, high] (above low when low_open), in unit.
struct NumberRange {
    double low = 0.0;
    double high = 0.0;
    bool low_open = false;
    const char* unit = "";
};

CLI::Option* addNumberOption(CLI::App& verb, const std::string& name, double& value,
                             const NumberRange& range, const std::string& value_name,
                             const std::string& description);
CLI::Option* addWholeNumberOption(CLI::App& verb, const std::string& name, int& value, int low,
                                  int high, const char* unit, const std::string& value_name,
                                  const std::string& description,
                                  const std::string& default_text = "");
// One of the values of a table.
CLI::Option* addChoiceOption(CLI::App& verb, const std::string& name, int& value,
                             std::span<const int> allowed, const char* unit,
                             const std::string& value_name, const std::string& description);

// --source x,y,z[,signal], repeatable: metres in the array frame (z into the
// scene), signal noise (default), tone:HZ, sweep:FROM:TO or speech. The n-th
// source's noise takes seed 1000 + n.
CLI::Option* addSourceOption(CLI::App& verb, std::vector<scene::PointSource>& sources);
// "x,y,z[,signal]" as the --source option takes it.
bool parseSource(const std::string& text, scene::PointSource& source, uint64_t seed,
                 std::string& error);

// --mics 16|32|48|64: a built-in array by its microphone count.
CLI::Option* addMicsOption(CLI::App& verb, int& mics);
// --grid WxH: a map grid from the grid table.
CLI::Option* addGridOption(CLI::App& verb, array::GridSize& grid);
// --distance M: the base distance in metres, 0.5 .. 50, taken to the nearest
// entry of the distance table.
CLI::Option* addDistanceOption(CLI::App& verb, float& distance_m);
// --frame N: the frame size in samples, a power of two 128 .. 65536.
CLI::Option* addFrameOption(CLI::App& verb, int& frame_size);
// --rate HZ: 48000, 96000 or 192000.
CLI::Option* addRateOption(CLI::App& verb, int& rate_hz);
// --overlap N: the overlap divisor 1, 2, 4 ... 64.
CLI::Option* addOverlapOption(CLI::App& verb, int& divisor);
// --hires N: 1, 2, 4 or 8 (checked against the frame size by checkHiRes).
CLI::Option* addHiResOption(CLI::App& verb, int& factor);
// --weighting none|A|C.
CLI::Option* addWeightingOption(CLI::App& verb, engine::Weighting& weighting);
// --band LOW,HIGH (or LOW:HIGH) in Hz (checked against the sample rate by checkBand).
CLI::Option* addBandOption(CLI::App& verb, float& low_hz, float& high_hz);
// NAME WxH: a picture size in pixels, even numbers 16 .. 4096 (4:2:0
// pictures).
CLI::Option* addPictureSizeOption(CLI::App& verb, const std::string& name, int& width, int& height,
                                  const std::string& description);
// --threads N: worker threads, 1 .. 64 (0 by default: one per processor).
CLI::Option* addThreadsOption(CLI::App& verb, int& threads);

// The combinations the engine cannot run, refused with refuseOption.
void checkHiRes(const engine::EngineSettings& settings);
void checkBand(const engine::EngineSettings& settings);

} // namespace sonavirex::cli
