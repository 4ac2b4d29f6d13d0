#pragma once

// Keeps the listening signals of a run as WAV files (16-bit mono PCM at the
// engine's rate, as the speakers would get them): the directional beam in
// one file, each virtual microphone's separated and post-filtered signal in
// vmic-1.wav, vmic-2.wav, ... The processing thread only copies each frame
// into a ring per file; the owner's loop writes the files (drain()).

#include "app/live/listening_plan.h"
#include "audio/output/pcm_ring.h"
#include "platform/aligned_memory.h"
#include "tools/cli/listening_options.h"

#include <memory>
#include <string>
#include <vector>

namespace sonavirex::cli {

class ListeningWavWriter final : public app::ListeningTap {
public:
    ListeningWavWriter();
    ~ListeningWavWriter() override;

    // Opens the files the options ask for (none: nothing to do). False with
    // the reason when one cannot be made.
    bool open(const ListeningOptions& options, int rate_hz, std::string& error);
    bool wanted() const { return !tracks_.empty(); }

    // Processing thread.
    void listeningFrame(const engine::ListeningStage& stage,
                        std::span<const int32_t> vmic_ids) override;

    // Owner thread: what the rings hold goes to the files.
    void drain();
    // Drains and closes every file; prints "wrote PATH (N samples)" for each.
    bool close(std::string& error);

    struct Track;

private:
    bool beam_ = false;
    std::vector<std::unique_ptr<Track>> tracks_; // the beam first, then the microphones
    platform::AlignedArray<int16_t> pcm_;        // owner thread
};

// The most samples one frame can hand over (half the longest frame).
inline constexpr int kMaxListeningHop = 16384;

} // namespace sonavirex::cli
