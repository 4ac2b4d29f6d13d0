#pragma once

// The listening options any verb that runs the engine can take:
//   --listen x,y   the directional beam at that point of the grid plane (m)
//   --wav FILE     writes the beam's signal as a WAV file
//   --vmic x,y     a virtual microphone there (repeatable, up to the array's
//                  limit), separated and post-filtered
//   --wav-dir DIR  writes each virtual microphone as vmic-1.wav, vmic-2.wav,
//                  ... in the order given
//   --play         sends the listening signal to the default sound output
// Combinations and limits that depend on the other options (array size,
// grid) are checked by checkListeningOptions() in the verb's final check.

#include "app/live/listening_plan.h"
#include "array/layouts/array_layouts.h"
#include "engine/settings/engine_settings.h"

#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace sonavirex::cli {

struct ListeningOptions {
    std::optional<array::MicPosition> listen;
    std::string wav;
    std::vector<array::MicPosition> vmics;
    std::string wav_dir;
    bool play = false;

    bool wanted() const { return listen.has_value() || !vmics.empty() || play; }
};

void addListeningOptions(CLI::App& verb, ListeningOptions& options);

// Refuses (usage error naming the option) --wav without --listen, --wav-dir
// without --vmic and the other way round, more virtual microphones than
// min(31, mics - 1), and points outside the grid at the settings' distance.
void checkListeningOptions(const ListeningOptions& options, const engine::EngineSettings& settings,
                           int mics);

// The plan the engine host applies: the beam and the microphones; the
// output hears the beam, else the first microphone.
app::ListeningPlan listeningPlan(const ListeningOptions& options);

// The most virtual microphones an array of mics microphones takes.
int virtualMicLimit(int mics);

} // namespace sonavirex::cli
