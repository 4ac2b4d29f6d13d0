/*
 * Parses and checks the listening options. --listen and each --vmic take an x,y pair in metres,
 * which becomes a point on the grid plane with z set to 0, and a malformed pair is refused as soon
 * as it is parsed. checkListeningOptions then refuses options missing their partner, too many
 * virtual microphones for the array and points outside the grid. listeningPlan turns the options
 * into the plan the engine applies.
 */
#include "tools/cli/listening_options.h"

#include "engine/listening/virtual_mic_list.h"
#include "tools/cli/option_forms.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sonavirex::cli {
namespace {

bool parsePoint(const std::string& text, array::MicPosition& point) {
    // Exactly one comma is required: "1,2" passes, while "1" and "1,2,3" fail.
    const size_t comma = text.find(',');
    if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos) {
        return false;
    }
    double x = 0.0;
    double y = 0.0;
    if (!parseNumber(std::string_view(text).substr(0, comma), x) ||
        !parseNumber(std::string_view(text).substr(comma + 1), y)) {
        return false;
    }
    // Both values are narrowed to float, and z is 0, the grid plane.
    point = array::MicPosition{float(x), float(y), 0.0f};
    return true;
}

std::string formatMetres(double value) {
    char text[32];
    // %.3g keeps messages short: 2.5 prints as 2.5 and 1.23456 as 1.23.
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

void checkInGrid(const char* option, const array::MicPosition& point,
                 const engine::EngineSettings& settings) {
    // The grid's half-width is the half-field tangent times the base distance; for example, a
    // tangent of 0.5 at 2 m allows x within ±1 m.
    const double half_x = double(settings.halfFieldTanX) * settings.baseDistance_m;
    const double half_y = double(settings.halfFieldTanY) * settings.baseDistance_m;
    // A point exactly on the edge passes, since only strictly larger values are refused.
    if (std::fabs(point.x) > half_x || std::fabs(point.y) > half_y) {
        refuseOption(option, formatMetres(point.x) + "," + formatMetres(point.y) +
                                 " lies outside the grid (x within ±" + formatMetres(half_x) +
                                 " m, y within ±" + formatMetres(half_y) + " m at " +
                                 formatMetres(settings.baseDistance_m) + " m)");
    }
}

} // namespace

int virtualMicLimit(int mics) {
    // One microphone fewer than the array, never negative and never above the list's capacity: 16
    // microphones give 15 unless the capacity is lower, and 0 or 1 microphone gives 0.
    return std::clamp(mics - 1, 0, engine::VirtualMicList::kMaxCapacity);
}

void addListeningOptions(CLI::App& verb, ListeningOptions& o) {
    verb.add_option_function<std::string>(
            "--listen",
            [&o](const std::string& text) {
                array::MicPosition point;
                if (!parsePoint(text, point)) {
                    refuseOption("--listen", "'" + text + "' is not x,y in metres");
                }
                o.listen = point;
            },
            "listen with the directional beam at x,y metres on the grid plane")
        ->type_name("X,Y");
    verb.add_option("--wav", o.wav, "write the --listen signal to this WAV file")
        ->type_name("FILE");
    verb.add_option_function<std::vector<std::string>>(
            "--vmic",
            [&o](const std::vector<std::string>& texts) {
                // The list is replaced, not appended to, so it holds exactly the given points in
                // their order, which later gives the vmic-1, vmic-2 numbering.
                o.vmics.clear();
                for (const std::string& text : texts) {
                    array::MicPosition point;
                    if (!parsePoint(text, point)) {
                        refuseOption("--vmic", "'" + text + "' is not x,y in metres");
                    }
                    o.vmics.push_back(point);
                }
            },
            "a virtual microphone at x,y metres on the grid plane; repeat for more (up to the "
            "array's microphones less one, at most 31)")
        ->type_name("X,Y")
        ->allow_extra_args(false);
    verb.add_option("--wav-dir", o.wav_dir,
                    "write each --vmic signal as vmic-1.wav, vmic-2.wav, ... into this folder "
                    "(created when missing)")
        ->type_name("DIR");
    verb.add_flag("--play", o.play,
                  "play the listening signal (the beam, else the first --vmic) on the default "
                  "sound output");
}

void checkListeningOptions(const ListeningOptions& o, const engine::EngineSettings& settings,
                           int mics) {
    if (!o.wav.empty() && !o.listen) {
        refuseOption("--wav", "needs --listen (the point whose signal it keeps)");
    }
    if (!o.wav_dir.empty() && o.vmics.empty()) {
        refuseOption("--wav-dir", "needs at least one --vmic");
    }
    // For example, four points given for a four-microphone array exceed its limit of 3 and are
    // refused.
    const int limit = virtualMicLimit(mics);
    if (int(o.vmics.size()) > limit) {
        refuseOption("--vmic", std::to_string(o.vmics.size()) +
                                   " virtual microphones given; an array of " +
                                   std::to_string(mics) + " microphones takes at most " +
                                   std::to_string(limit));
    }
    if (o.listen) {
        checkInGrid("--listen", *o.listen, settings);
    }
    for (const array::MicPosition& point : o.vmics) {
        checkInGrid("--vmic", point, settings);
    }
}

app::ListeningPlan listeningPlan(const ListeningOptions& o) {
    app::ListeningPlan plan;
    plan.point = o.listen;
    plan.vmics = o.vmics;
    if (o.listen) {
        // The beam takes the output when both are given, and the virtual microphones are still
        // planned.
        plan.selection = engine::kListenDirectional;
    } else if (!o.vmics.empty()) {
        plan.selection = engine::kListenVirtualMicBase; // id 0: the first given
    }
    return plan;
}

} // namespace sonavirex::cli
