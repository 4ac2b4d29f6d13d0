/*
 * Builds the shared option forms of the command line. Each adds a text option whose callback
 * parses the value, checks it against a range or a fixed set, and then either stores it through a
 * captured reference or throws CLI::ValidationError via refuseOption. Help texts are built when an
 * option is added, from the values the target holds then, so they show those values as defaults.
 * Numbers go through from_chars after dropping one leading plus. checkHiRes and checkBand take the
 * whole settings, so they need every option stored first.
 */
#include "tools/cli/option_forms.h"

#include "array/settings/settings_tables.h"
#include "engine/settings/settings_rules.h"
#include "storage/project/project_rules.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace sonavirex::cli {
namespace {

std::vector<std::string> split(const std::string& text, char separator) {
    // Empty parts are kept: "1,,2" gives "1", "" and "2", "a," gives "a" and "", and "" gives one
    // empty part. Callers count parts, so stray separators are refused.
    std::vector<std::string> parts(1);
    for (const char c : text) {
        if (c == separator) {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

// A leading '+' is taken as people write it; from_chars refuses it.
std::string_view withoutPlus(std::string_view text) {
    // One '+' is dropped only when something other than a sign follows: "+5" becomes "5", while
    // "+", "+-5" and "++5" stay as they are and then fail to parse.
    return text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+' ? text.substr(1)
                                                                                 : text;
}

std::string numberText(double value) {
    char text[32];
    // %g prints 86400 as "86400", 0.5 as "0.5" and 1000000 as "1e+06".
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string listText(std::span<const int> values) {
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) {
        // {16, 32, 48, 64} reads "16, 32, 48 or 64", and a single value reads as just that value.
        text += i == 0 ? "" : (i + 1 == values.size() ? " or " : ", ");
        text += std::to_string(values[i]);
    }
    return text;
}

std::string rangeText(const NumberRange& range) {
    // {0, 86400, true, "s"} reads "above 0, at most 86400 s"; {0.5, 50, false, "m"} reads "0.5 ..
    // 50 m".
    if (range.low_open) {
        return "above " + numberText(range.low) + ", at most " + numberText(range.high) + " " +
               range.unit;
    }
    return numberText(range.low) + " .. " + numberText(range.high) + " " + range.unit;
}

bool inRange(double value, const NumberRange& range) {
    return (range.low_open ? value > range.low : value >= range.low) && value <= range.high;
}

// A text option whose value is checked and stored by parse (which refuses
// with refuseOption).
template <typename Parse>
CLI::Option* addTextOption(CLI::App& verb, const std::string& name, const std::string& value_name,
                           const std::string& description, Parse parse) {
    // name and parse are captured by value because the callback outlives this call.
    return verb
        .add_option_function<std::string>(
            name, [name, parse](const std::string& text) { parse(name, text); }, description)
        ->type_name(value_name);
}

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

const std::vector<int> kMicCounts{16, 32, 48, 64};
const std::vector<int> kHiResFactors{1, 2, 4, 8};

std::string gridText(const array::GridSize& grid) {
    return std::to_string(grid.width) + "x" + std::to_string(grid.height);
}

} // namespace

void refuseOption(const std::string& option, const std::string& why) {
    // Every caller relies on this throwing: no code after a refuseOption call runs, and CLI11
    // reports the option with the reason.
    throw CLI::ValidationError(option, why);
}

bool parseNumber(std::string_view text, double& value) {
    text = withoutPlus(text);
    const char* end = text.data() + text.size();
    double parsed = 0.0;
    const auto [stop, error] = std::from_chars(text.data(), end, parsed);
    // Refuses empty text, trailing characters such as "5m", values out of double range such as
    // "1e999", and "inf" or "nan", which from_chars would otherwise accept.
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(parsed)) {
        return false;
    }
    // value is left untouched on failure.
    value = parsed;
    return true;
}

bool parseWholeNumber(std::string_view text, int& value) {
    text = withoutPlus(text);
    const char* end = text.data() + text.size();
    int parsed = 0;
    const auto [stop, error] = std::from_chars(text.data(), end, parsed);
    // A value outside int gives result_out_of_range, and "3.5" stops at the '.', so both are
    // refused.
    if (text.empty() || error != std::errc() || stop != end) {
        return false;
    }
    value = parsed;
    return true;
}

CLI::Option* addNumberOption(CLI::App& verb, const std::string& name, double& value,
                             const NumberRange& range, const std::string& value_name,
                             const std::string& description) {
    return addTextOption(
        verb, name, value_name,
        description + ", " + rangeText(range) + " (default " + numberText(value) + ")",
        [&value, range](const std::string& option, const std::string& text) {
            double parsed = 0.0;
            if (!parseNumber(text, parsed)) {
                refuseOption(option, quoted(text) + " is not a number");
            }
            if (!inRange(parsed, range)) {
                refuseOption(option, text + " is out of range (" + rangeText(range) + ")");
            }
            value = parsed;
        });
}

CLI::Option* addWholeNumberOption(CLI::App& verb, const std::string& name, int& value, int low,
                                  int high, const char* unit, const std::string& value_name,
                                  const std::string& description, const std::string& default_text) {
    const std::string limits =
        std::to_string(low) + " .. " + std::to_string(high) + (*unit != '\0' ? " " : "") + unit;
    return addTextOption(
        verb, name, value_name,
        description + ", " + limits + " (default " +
            (default_text.empty() ? std::to_string(value) : default_text) + ")",
        [&value, low, high, limits](const std::string& option, const std::string& text) {
            int parsed = 0;
            if (!parseWholeNumber(text, parsed)) {
                refuseOption(option, quoted(text) + " is not a whole number");
            }
            if (parsed < low || parsed > high) {
                refuseOption(option, text + " is out of range (" + limits + ")");
            }
            value = parsed;
        });
}

CLI::Option* addChoiceOption(CLI::App& verb, const std::string& name, int& value,
                             std::span<const int> allowed, const char* unit,
                             const std::string& value_name, const std::string& description) {
    const std::string choices = listText(allowed) + (*unit != '\0' ? " " : "") + unit;
    return addTextOption(
        verb, name, value_name,
        description + ": " + choices + " (default " + std::to_string(value) + ")",
        [&value, allowed, choices](const std::string& option, const std::string& text) {
            int parsed = 0;
            if (!parseWholeNumber(text, parsed)) {
                refuseOption(option, quoted(text) + " is not a whole number");
            }
            // The value must match one of the allowed numbers exactly.
            if (std::find(allowed.begin(), allowed.end(), parsed) == allowed.end()) {
                refuseOption(option, text + " is not one of " + choices);
            }
            value = parsed;
        });
}

bool parseSource(const std::string& text, scene::PointSource& source, uint64_t seed,
                 std::string& error) {
    const auto parts = split(text, ',');
    double xyz[3] = {};
    // The text takes three or four comma parts. "0.5,-0.2,2,tone:1000" gives the position (0.5,
    // -0.2, 2) and a 1000 Hz tone.
    if (parts.size() < 3 || parts.size() > 4 || !parseNumber(parts[0], xyz[0]) ||
        !parseNumber(parts[1], xyz[1]) || !parseNumber(parts[2], xyz[2])) {
        error = quoted(text) + " is not x,y,z[,signal] in metres";
        return false;
    }
    source.position = array::Position3{xyz[0], xyz[1], xyz[2]};
    // z must be strictly positive, so z = 0 and any negative z are refused along with positions
    // the array rules reject.
    if (!array::isUsableSourcePosition(source.position) || !(xyz[2] > 0.0)) {
        error = quoted(text) + ": the source must stand in front of the array (0 < z <= " +
                numberText(array::kMaxSourceCoordinate_m) +
                " m, |x|, |y| <= " + numberText(array::kMaxSourceCoordinate_m) + " m)";
        return false;
    }
    // Every kind starts from noise with this seed; the branches below change only the kind and the
    // frequencies.
    source.signal = scene::noiseSignal(seed);
    // A missing signal part reads as "noise".
    const auto fields = split(parts.size() == 4 ? parts[3] : "noise", ':');
    if (fields[0] == "noise" && fields.size() == 1) {
        return true;
    }
    if (fields[0] == "speech" && fields.size() == 1) {
        source.signal.kind = array::TestSignalKind::SpeechLike;
        return true;
    }
    if (fields[0] == "tone" && fields.size() == 2 &&
        parseNumber(fields[1], source.signal.frequency_hz) && source.signal.frequency_hz > 0.0) {
        source.signal.kind = array::TestSignalKind::Tone;
        return true;
    }
    if (fields[0] == "sweep" && fields.size() == 3 &&
        parseNumber(fields[1], source.signal.frequency_hz) &&
        parseNumber(fields[2], source.signal.end_frequency_hz) &&
        source.signal.frequency_hz > 0.0 && source.signal.end_frequency_hz > 0.0) {
        source.signal.kind = array::TestSignalKind::Sweep;
        // Each sweep gets a fixed 0.01 s period.
        source.signal.period_s = 0.01;
        return true;
    }
    error = quoted(text) + ": the signal is noise, tone:HZ, sweep:FROM:TO or speech (in Hz)";
    return false;
}

CLI::Option* addSourceOption(CLI::App& verb, std::vector<scene::PointSource>& sources) {
    const std::string name = "--source";
    return verb
        .add_option_function<std::vector<std::string>>(
            name,
            [&sources, name](const std::vector<std::string>& texts) {
                // All occurrences of --source arrive together, and this list replaces whatever the
                // vector held. Seeds run 1000, 1001, ... in order, so each noise source differs
                // and the same command line gives the same seeds.
                sources.clear();
                for (const std::string& text : texts) {
                    scene::PointSource source;
                    std::string error;
                    if (!parseSource(text, source, 1000 + sources.size(), error)) {
                        refuseOption(name, error);
                    }
                    sources.push_back(source);
                }
            },
            "a point source at x,y,z metres in the array frame (x to the left of the picture, "
            "y down, z into the scene); signal: noise (default), tone:HZ, sweep:FROM:TO "
            "(Hz) or speech; repeat for more sources")
        ->type_name("x,y,z[,signal]")
        ->allow_extra_args(false);
}

CLI::Option* addMicsOption(CLI::App& verb, int& mics) {
    return addChoiceOption(verb, "--mics", mics, kMicCounts, "microphones", "N",
                           "the built-in array by its microphone count");
}

CLI::Option* addGridOption(CLI::App& verb, array::GridSize& grid) {
    std::string table;
    for (const array::GridSize& g : array::gridSizes()) {
        const std::string entry = gridText(g);
        // A size whose text is already in the list is not added again.
        if (table.find(entry) == std::string::npos) {
            table += (table.empty() ? "" : ", ") + entry;
        }
    }
    return addTextOption(
        verb, "--grid", "WxH",
        "the map grid, W x H grid points, one of " + table + " (default " + gridText(grid) + ")",
        [&grid](const std::string& option, const std::string& text) {
            const auto wh = split(text, 'x');
            array::GridSize parsed;
            if (wh.size() != 2 || !parseWholeNumber(wh[0], parsed.width) ||
                !parseWholeNumber(wh[1], parsed.height)) {
                refuseOption(option, quoted(text) + " is not WxH in grid points");
            }
            const auto table = array::gridSizes();
            // The parsed size must equal one of gridSizes() exactly.
            if (std::find(table.begin(), table.end(), parsed) == table.end()) {
                refuseOption(option, text + " is not one of the grid sizes (--help lists them)");
            }
            grid = parsed;
        });
}

CLI::Option* addDistanceOption(CLI::App& verb, float& distance_m) {
    const NumberRange range{0.5, 50.0, false, "m"};
    return addTextOption(
        verb, "--distance", "M",
        "the base distance from the array to the scene, " + rangeText(range) +
            ", taken to the nearest of the distance table (default " + numberText(distance_m) + ")",
        [&distance_m, range](const std::string& option, const std::string& text) {
            double parsed = 0.0;
            if (!parseNumber(text, parsed)) {
                refuseOption(option, quoted(text) + " is not a number");
            }
            if (!inRange(parsed, range)) {
                refuseOption(option, text + " is out of range (" + rangeText(range) + ")");
            }
            // What is stored is the table distance nearest the typed one, not the typed value
            // itself.
            distance_m = engine::snapBaseDistance(float(parsed));
        });
}

CLI::Option* addFrameOption(CLI::App& verb, int& frame_size) {
    return addChoiceOption(verb, "--frame", frame_size, array::frameSizes(), "samples", "N",
                           "the frame size per channel");
}

CLI::Option* addRateOption(CLI::App& verb, int& rate_hz) {
    return addChoiceOption(verb, "--rate", rate_hz, array::sampleRates(), "Hz", "HZ",
                           "the sample rate");
}

CLI::Option* addOverlapOption(CLI::App& verb, int& divisor) {
    return addChoiceOption(verb, "--overlap", divisor, array::overlapDivisors(), "", "N",
                           "the overlap divisor (the hop is the frame size divided by it)");
}

CLI::Option* addHiResOption(CLI::App& verb, int& factor) {
    return addChoiceOption(verb, "--hires", factor, kHiResFactors, "", "N",
                           "the HiRes factor (times the frame size at most " +
                               std::to_string(engine::kMaxHiResTimesFrameSize) + ")");
}

CLI::Option* addWeightingOption(CLI::App& verb, engine::Weighting& weighting) {
    return addTextOption(verb, "--weighting", "none|A|C",
                         "the frequency weighting of the map (default none)",
                         [&weighting](const std::string& option, const std::string& text) {
                             // Accepted spellings are none or Z, A or a, and C or c; "z" and
                             // "None" are refused.
                             if (text == "none" || text == "Z") {
                                 weighting = engine::Weighting::None;
                             } else if (text == "A" || text == "a") {
                                 weighting = engine::Weighting::A;
                             } else if (text == "C" || text == "c") {
                                 weighting = engine::Weighting::C;
                             } else {
                                 refuseOption(option, quoted(text) + " is not none, A or C");
                             }
                         });
}

CLI::Option* addBandOption(CLI::App& verb, float& low_hz, float& high_hz) {
    return addTextOption(
        verb, "--band", "LOW,HIGH",
        "the band in Hz, LOW below HIGH, HIGH at most half the sample rate (default the full "
        "band)",
        [&low_hz, &high_hz](const std::string& option, const std::string& text) {
            // LOW,HIGH; LOW:HIGH is still taken.
            const auto limits = split(text, text.find(',') != std::string::npos ? ',' : ':');
            double low = 0.0;
            double high = 0.0;
            if (limits.size() != 2 || !parseNumber(limits[0], low) ||
                !parseNumber(limits[1], high)) {
                refuseOption(option, quoted(text) + " is not LOW,HIGH in Hz");
            }
            // LOW may be 0. The upper limit of half the sample rate is left to checkBand, because
            // the rate may not be parsed yet.
            if (low < 0.0 || high <= low) {
                refuseOption(option, text + ": LOW must be 0 or more and below HIGH");
            }
            low_hz = float(low);
            high_hz = float(high);
        });
}

CLI::Option* addPictureSizeOption(CLI::App& verb, const std::string& name, int& width, int& height,
                                  const std::string& description) {
    // The sizes a project can be recorded at and read back.
    constexpr int kLow = storage::kMinVideoSide;
    constexpr int kHigh = storage::kMaxVideoSide;
    return addTextOption(
        verb, name, "WxH",
        description + " in pixels, even numbers 16 .. 4096 (default " + std::to_string(width) +
            "x" + std::to_string(height) + ")",
        [&width, &height](const std::string& option, const std::string& text) {
            const auto wh = split(text, 'x');
            int w = 0;
            int h = 0;
            if (wh.size() != 2 || !parseWholeNumber(wh[0], w) || !parseWholeNumber(wh[1], h)) {
                refuseOption(option, quoted(text) + " is not WxH in pixels");
            }
            // Both sides must be even and within the bounds, so "641x360" is refused.
            if (w < kLow || h < kLow || w > kHigh || h > kHigh || w % 2 != 0 || h % 2 != 0) {
                refuseOption(option, text + " is not two even numbers 16 .. 4096");
            }
            width = w;
            height = h;
        });
}

CLI::Option* addThreadsOption(CLI::App& verb, int& threads) {
    return addWholeNumberOption(verb, "--threads", threads, 1, engine::kMaxWorkerThreads, "threads",
                                "N", "the engine's worker threads", "one per processor");
}

void checkHiRes(const engine::EngineSettings& settings) {
    // The factor is refused whenever hiResForFrameSize would give back a different factor for this
    // frame size.
    if (settings.hiResFactor !=
        engine::hiResForFrameSize(settings.hiResFactor, settings.frameSize)) {
        refuseOption("--hires", "HiRes " + std::to_string(settings.hiResFactor) +
                                    " times frame size " + std::to_string(settings.frameSize) +
                                    " is above " + std::to_string(engine::kMaxHiResTimesFrameSize));
    }
}

void checkBand(const engine::EngineSettings& settings) {
    // At a rate of 48000 Hz this gives 24000 Hz; a band top of 24000 passes and 24001 is refused.
    const float nyquist_hz = float(settings.sampleRate_hz) / 2.0f;
    if (settings.bandHigh_hz > nyquist_hz) {
        refuseOption("--band", numberText(settings.bandHigh_hz) +
                                   " Hz is above half the sample rate (" + numberText(nyquist_hz) +
                                   " Hz)");
    }
}

} // namespace sonavirex::cli
