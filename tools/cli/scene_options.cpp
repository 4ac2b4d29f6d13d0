#include "tools/cli/scene_options.h"

#include "array/settings/settings_tables.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace sonavirex::cli {

const char* const kSceneUsage =
    "usage: sonavirex-cli scene [options] --source x,y,z[,signal] ...\n"
    "  synthesises point sources in front of a built-in array, runs the engine\n"
    "  and writes the rendered acoustic map as a PNG picture.\n"
    "  --source x,y,z[,signal]  metres in the array frame (z into the scene);\n"
    "                           signal: noise (default), tone:HZ, sweep:FROM:TO, speech\n"
    "  --mics 16|32|48|64       array layout (64)\n"
    "  --rate HZ                48000, 96000 or 192000 (48000)\n"
    "  --frame N                frame size, 128 .. 65536 (4096)\n"
    "  --overlap N              overlap divisor 1 .. 64 (1)\n"
    "  --grid WxH               map grid, e.g. 384x216 (384x216)\n"
    "  --distance M             base distance in metres (3)\n"
    "  --hires N                1, 2, 4 or 8 (1)\n"
    "  --weighting none|A|C     beamforming weighting (none)\n"
    "  --band LOW:HIGH          band limits in Hz (full band)\n"
    "  --noise LEVEL            rms sensor noise, fraction of full scale (0.001)\n"
    "  --range DB               decibel range of the picture (15)\n"
    "  --blocks N               blocks to process (fill the window, plus one)\n"
    "  --threads N              worker threads (processor count)\n"
    "  --out FILE               PNG file to write (map.png)\n";

namespace {

bool parseDouble(const std::string& text, double& value) {
    if (text.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && end == text.c_str() + text.size() && std::isfinite(value);
}

bool parseInt(const std::string& text, int& value) {
    double d = 0.0;
    if (!parseDouble(text, d) || d != std::floor(d) || std::fabs(d) > 1e9) {
        return false;
    }
    value = static_cast<int>(d);
    return true;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, separator)) {
        parts.push_back(part);
    }
    if (!text.empty() && text.back() == separator) {
        parts.emplace_back();
    }
    return parts;
}

template <typename T>
bool inTable(T value, std::span<const T> table) {
    return std::find(table.begin(), table.end(), value) != table.end();
}

} // namespace

bool parseSource(const std::string& text, scene::PointSource& source, uint64_t seed,
                 std::string& error) {
    const auto parts = split(text, ',');
    double xyz[3] = {};
    if (parts.size() < 3 || parts.size() > 4 || !parseDouble(parts[0], xyz[0]) ||
        !parseDouble(parts[1], xyz[1]) || !parseDouble(parts[2], xyz[2])) {
        error = "--source wants x,y,z[,signal] in metres, not '" + text + "'";
        return false;
    }
    source.position = array::Position3{xyz[0], xyz[1], xyz[2]};
    if (!array::isUsableSourcePosition(source.position) || !(xyz[2] > 0.0)) {
        error = "--source '" + text + "': the source must stand in front of the array (z > 0)";
        return false;
    }
    source.signal = scene::noiseSignal(seed);
    const std::string kind = parts.size() == 4 ? parts[3] : "noise";
    const auto fields = split(kind, ':');
    if (fields[0] == "noise" && fields.size() == 1) {
        return true;
    }
    if (fields[0] == "speech" && fields.size() == 1) {
        source.signal.kind = array::TestSignalKind::SpeechLike;
        return true;
    }
    if (fields[0] == "tone" && fields.size() == 2 &&
        parseDouble(fields[1], source.signal.frequency_hz) && source.signal.frequency_hz > 0.0) {
        source.signal.kind = array::TestSignalKind::Tone;
        return true;
    }
    if (fields[0] == "sweep" && fields.size() == 3 &&
        parseDouble(fields[1], source.signal.frequency_hz) &&
        parseDouble(fields[2], source.signal.end_frequency_hz) &&
        source.signal.frequency_hz > 0.0 && source.signal.end_frequency_hz > 0.0) {
        source.signal.kind = array::TestSignalKind::Sweep;
        source.signal.period_s = 0.01;
        return true;
    }
    error = "--source '" + text + "': signal must be noise, tone:HZ, sweep:FROM:TO or speech";
    return false;
}

bool parseSceneOptions(const std::vector<std::string>& args, SceneOptions& o, std::string& error) {
    o.settings.frameSize = 4096;
    o.settings.baseDistance_m = 3.0f;
    o.settings.grid = array::GridSize{384, 216};
    bool bandSet = false;
    double bandLow = 0.0;
    double bandHigh = 0.0;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (name == "--help" || name == "-h") {
            error = "";
            return false;
        }
        if (i + 1 >= args.size()) {
            error = "option " + name + " needs a value";
            return false;
        }
        const std::string& value = args[++i];
        auto bad = [&](const char* what) {
            error = name + " " + value + ": " + what;
            return false;
        };
        int n = 0;
        double d = 0.0;
        if (name == "--source") {
            scene::PointSource source;
            if (!parseSource(value, source, 1000 + o.sources.size(), error)) {
                return false;
            }
            o.sources.push_back(source);
        } else if (name == "--mics") {
            if (!parseInt(value, n) || array::defaultLayoutForMicCount(n) == nullptr) {
                return bad("the built-in arrays have 16, 32, 48 or 64 microphones");
            }
            o.mics = n;
        } else if (name == "--rate") {
            if (!parseInt(value, n) || !inTable(n, array::sampleRates())) {
                return bad("not a supported sample rate (48000, 96000, 192000)");
            }
            o.settings.sampleRate_hz = n;
        } else if (name == "--frame") {
            if (!parseInt(value, n) || !inTable(n, array::frameSizes())) {
                return bad("not a supported frame size (a power of two, 128 .. 65536)");
            }
            o.settings.frameSize = n;
        } else if (name == "--overlap") {
            if (!parseInt(value, n) || !inTable(n, array::overlapDivisors())) {
                return bad("not an overlap divisor (1, 2, 4 ... 64)");
            }
            o.settings.overlapDivisor = n;
        } else if (name == "--grid") {
            const auto wh = split(value, 'x');
            int w = 0;
            int h = 0;
            if (wh.size() != 2 || !parseInt(wh[0], w) || !parseInt(wh[1], h) ||
                !inTable(array::GridSize{w, h}, array::gridSizes())) {
                return bad("not one of the grid sizes (e.g. 384x216, 96x54, 320x240)");
            }
            o.settings.grid = array::GridSize{w, h};
        } else if (name == "--distance") {
            if (!parseDouble(value, d) || d <= 0.0 || d > 50.0) {
                return bad("a distance in metres, 0.5 .. 50");
            }
            o.settings.baseDistance_m = engine::snapBaseDistance(float(d));
        } else if (name == "--hires") {
            if (!parseInt(value, n) || (n != 1 && n != 2 && n != 4 && n != 8)) {
                return bad("HiRes is 1, 2, 4 or 8");
            }
            o.settings.hiResFactor = n;
        } else if (name == "--weighting") {
            if (value == "none" || value == "Z") {
                o.settings.weighting = engine::Weighting::None;
            } else if (value == "A" || value == "a") {
                o.settings.weighting = engine::Weighting::A;
            } else if (value == "C" || value == "c") {
                o.settings.weighting = engine::Weighting::C;
            } else {
                return bad("none, A or C");
            }
        } else if (name == "--band") {
            const auto limits = split(value, ':');
            if (limits.size() != 2 || !parseDouble(limits[0], bandLow) ||
                !parseDouble(limits[1], bandHigh) || bandLow < 0.0 || bandHigh <= bandLow) {
                return bad("LOW:HIGH in Hz, LOW below HIGH");
            }
            bandSet = true;
        } else if (name == "--noise") {
            if (!parseDouble(value, d) || d < 0.0 || d > 1.0) {
                return bad("a level between 0 and 1");
            }
            o.noiseLevel = d;
        } else if (name == "--range") {
            if (!parseDouble(value, d) || d < 0.1 || d > 30.0) {
                return bad("0.1 .. 30 dB");
            }
            o.range_db = float(d);
        } else if (name == "--blocks") {
            if (!parseInt(value, n) || n < 1 || n > 100000) {
                return bad("1 .. 100000 blocks");
            }
            o.blocks = n;
        } else if (name == "--threads") {
            if (!parseInt(value, n) || n < 1 || n > 64) {
                return bad("1 .. 64 threads");
            }
            o.threads = n;
        } else if (name == "--out") {
            o.out = value;
        } else {
            error = "unknown option " + name;
            return false;
        }
    }
    if (o.sources.empty()) {
        error = "at least one --source is needed";
        return false;
    }
    if (o.settings.hiResFactor !=
        engine::hiResForFrameSize(o.settings.hiResFactor, o.settings.frameSize)) {
        error = "--hires: HiRes times the frame size must stay at or below 8192";
        return false;
    }
    o.settings.bandLow_hz = bandSet ? float(bandLow) : 0.0f;
    o.settings.bandHigh_hz = bandSet ? float(bandHigh) : float(o.settings.sampleRate_hz) / 2.0f;
    return true;
}

} // namespace sonavirex::cli
