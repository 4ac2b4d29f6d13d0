/*
 * Turns each listening frame into clamped integer samples and queues them in one ring per file on
 * the processing thread; later, on the owner thread, it writes the upper 16 bits of what the rings
 * hold as mono 16-bit WAV. open fixes the tracks and their order: the beam first when asked for,
 * then one track per virtual microphone. listeningFrame feeds the tracks, drain empties the rings
 * into the files, and close drains once more, then closes and reports each file. The scratch
 * buffer pcm_ is used only by drain, so drain and close belong on one owner thread.
 */
#include "tools/cli/listening_wav_writer.h"

#include "engine/listening/listening_conversion.h"
#include "engine/listening/listening_output.h"
#include "engine/listening/listening_stage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sndfile.h>

namespace sonavirex::cli {

struct ListeningWavWriter::Track {
    std::string path;
    SNDFILE* file = nullptr;
    audio::PcmRing ring;
    platform::AlignedArray<int32_t> frame; // processing thread
    // Counts the samples handed to sf_write_short, including those of a short write.
    int64_t samples = 0;
    bool failed = false;
};

namespace {

// As the engine converts for the speakers: gain 1, the output gain, full
// scale in the upper 16 bits, clamped.
void convert(const float* in, int n, int32_t* out) {
    // The output gain times the full scale maps a sample of 1.0 to the full-scale integer.
    // Clamping before lrint keeps every result within ±kListeningClamp before it is rounded to the
    // nearest integer.
    const float factor = engine::ListeningOutput::kOutputGain * engine::kListeningFullScale;
    for (int i = 0; i < n; ++i) {
        const float v =
            std::clamp(in[i] * factor, -engine::kListeningClamp, engine::kListeningClamp);
        out[i] = int32_t(std::lrint(v));
    }
}

void put(ListeningWavWriter::Track& track, const float* samples, int hop) {
    // frame holds kMaxListeningHop samples, so a longer hop is cut to that and the rest of the
    // frame is dropped rather than written past the buffer.
    hop = std::min(hop, kMaxListeningHop);
    // A track without output gets hop zeros, so every track still advances by a whole frame and
    // the files stay the same length in time.
    if (samples == nullptr) {
        std::fill(track.frame.begin(), track.frame.begin() + hop, 0);
    } else {
        convert(samples, hop, track.frame.data());
    }
    track.ring.append(track.frame.data(), hop);
}

} // namespace

ListeningWavWriter::ListeningWavWriter() = default;

// Closes any files still open and discards the message. After an earlier close the track list is
// empty, so this does nothing.
ListeningWavWriter::~ListeningWavWriter() {
    std::string ignored;
    close(ignored);
}

bool ListeningWavWriter::open(const ListeningOptions& options, int rate_hz, std::string& error) {
    std::vector<std::string> paths;
    // The beam file needs both a path and listening switched on; beam_ then tells listeningFrame
    // that track 0 is the beam.
    if (!options.wav.empty() && options.listen) {
        paths.push_back(options.wav);
        beam_ = true;
    }
    if (!options.wav_dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(options.wav_dir, ec);
        for (size_t i = 0; i < options.vmics.size(); ++i) {
            // With three virtual microphones and wav_dir "out", this gives out/vmic-1.wav,
            // out/vmic-2.wav and out/vmic-3.wav, numbered from 1 in vmics order.
            paths.push_back(options.wav_dir + "/vmic-" + std::to_string(i + 1) + ".wav");
        }
    }
    if (paths.empty()) {
        return true;
    }
    pcm_.allocate(audio::PcmRing::kSize);
    for (const std::string& path : paths) {
        auto track = std::make_unique<Track>();
        track->path = path;
        track->frame.allocate(kMaxListeningHop);
        SF_INFO info{};
        info.samplerate = rate_hz;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        track->file = sf_open(path.c_str(), SFM_WRITE, &info);
        // Tracks opened before this one stay in tracks_ and are closed by close or the destructor.
        // sf_strerror(nullptr) reports the last sf_open failure.
        if (track->file == nullptr) {
            error = "cannot write " + path + ": " + sf_strerror(nullptr);
            return false;
        }
        tracks_.push_back(std::move(track));
    }
    return true;
}

void ListeningWavWriter::listeningFrame(const engine::ListeningStage& stage,
                                        std::span<const int32_t> vmic_ids) {
    if (tracks_.empty() || !stage.built()) {
        return;
    }
    size_t t = 0;
    if (beam_) {
        const engine::ListeningOutput& beam = stage.beam().output();
        put(*tracks_[t++], beam.output(), beam.hop());
    }
    const int hop = stage.beam().output().hop();
    // The loop runs over the remaining tracks, not over vmic_ids. Tracks past the end of vmic_ids
    // get silence at the beam's hop, and extra ids are ignored.
    for (size_t i = 0; t < tracks_.size(); ++i, ++t) {
        const engine::ListeningOutput* out =
            i < vmic_ids.size() ? stage.filteredOutput(vmic_ids[i]) : nullptr;
        put(*tracks_[t], out != nullptr ? out->output() : nullptr,
            out != nullptr ? out->hop() : hop);
    }
}

void ListeningWavWriter::drain() {
    for (auto& track : tracks_) {
        int n = 0;
        // Each read takes at most pcm_.size() samples and the loop repeats until the ring gives
        // none. A closed track is skipped.
        while (track->file != nullptr &&
               (n = track->ring.readUpper16(pcm_.data(), int(pcm_.size()))) > 0) {
            // A short write marks the track failed but draining goes on, so the ring is still
            // emptied.
            if (sf_write_short(track->file, pcm_.data(), n) != n) {
                track->failed = true;
            }
            track->samples += n;
        }
    }
}

bool ListeningWavWriter::close(std::string& error) {
    drain();
    bool ok = true;
    for (auto& track : tracks_) {
        if (track->file == nullptr) {
            continue;
        }
        // The handle is cleared before the result is judged, so no later drain or close touches a
        // closed file. error keeps only the last failing path, while ok turns false on any
        // failure.
        const bool closed = sf_close(track->file) == 0;
        track->file = nullptr;
        if (!closed || track->failed) {
            error = "could not write all of " + track->path;
            ok = false;
            continue;
        }
        std::printf("wrote %s (%lld samples)\n", track->path.c_str(),
                    static_cast<long long>(track->samples));
    }
    tracks_.clear();
    return ok;
}

} // namespace sonavirex::cli
