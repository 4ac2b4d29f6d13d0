#pragma once

// What the user hears: the listening selection, the directional beam, the
// placed virtual microphones with their separation, post-filter and
// synthesis stages, raw-channel listening, and the conversion of each
// listening frame into samples for the ListeningSink.
//
// Threads and locks: the engine thread runs listenRaw() and processFrame()
// while it holds the engine's processing lock. The user interface edits the
// list, the listening point and the parameters under the separation lock
// (taken inside the processing lock, never the other way round); delete,
// delete-all, import and pop also take the processing lock so that they
// never run inside a frame. The selection, speaker gain and flags are
// atomics (any thread).

#include "engine/listening/directional_beam.h"
#include "engine/listening/listening_conversion.h"
#include "engine/listening/listening_parameters.h"
#include "engine/listening/listening_selection.h"
#include "engine/listening/listening_sink.h"
#include "engine/listening/post_filter.h"
#include "engine/listening/source_separation.h"
#include "engine/listening/source_synthesis.h"
#include "engine/listening/virtual_mic_list.h"
#include "platform/tick_clock.h"

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace sonavirex::engine {

class SteeringGrid;
class WorkerPool;

struct ListeningSetup {
    const MicArrayGeometry* geometry = nullptr;
    const SteeringGrid* grid = nullptr; // its distances bound the delays
    const float* window = nullptr;      // the analysis window, N floats
    int fftLength = 0;
    int sampleRate_hz = 0;
    float soundSpeed_mps = 0.0f;
    float baseDistance_m = 0.0f;
};

struct ListeningHooks {
    ListeningSink* sink = nullptr;
    ListeningListener* listener = nullptr;
    const platform::TickSource* clock = nullptr; // null: the steady clock
};

class ListeningStage {
public:
    // A moved or added microphone gets a demixing update this soon after
    // the last one, whatever the update interval.
    static constexpr int64_t kForcedUpdateTicks = 2 * platform::kTicksPerSecond / 10;
    static constexpr float kMaxSpeakerGain = 10.0f;

    explicit ListeningStage(std::mutex& processingLock) : processing_lock_(processingLock) {}
    void setHooks(const ListeningHooks& hooks);

    // Engine thread, under the processing lock (install and uninstall).
    bool build(const ListeningSetup& setup, WorkerPool* pool);
    void release();
    bool built() const { return built_.load(std::memory_order_acquire); }

    // Selection and output (any thread).
    int32_t selection() const { return selection_.load(std::memory_order_acquire); }
    // Tells the listener when the value changes.
    void select(int32_t selection);
    // 0..10 (clamped); false for a non-finite value.
    bool setSpeakerGain(float gain);
    float speakerGain() const { return speaker_gain_.load(std::memory_order_relaxed); }
    // While a project is paused the beam's frames are computed but not queued.
    void setOutputHeld(bool held) { output_held_.store(held, std::memory_order_relaxed); }
    // The sound level at the cursor needs the beam even when nobody listens.
    void setCursorLevel(bool on) { cursor_level_.store(on, std::memory_order_relaxed); }

    // Listening point of the directional beam; false for a non-finite one.
    bool setListeningPoint(const array::MicPosition& point);
    array::MicPosition listeningPoint() const;
    // The beam on the spectra held (cursor level pressed while paused). Any
    // thread except inside a frame.
    void computeDirectionalNow(const MicInput& input);

    // Virtual microphones (any thread).
    int addVirtualMic(int32_t id, const array::MicPosition& position);
    bool moveVirtualMic(int32_t id, const array::MicPosition& position);
    bool deleteVirtualMic(int32_t id);
    void deleteAllVirtualMics();
    int32_t nextFreeVirtualMicId() const;
    int virtualMicCount() const;
    int virtualMicCapacity() const;
    NearestVirtualMic nearestVirtualMic(const array::MicPosition& point) const;
    std::vector<VirtualMic> virtualMics() const;
    // Selects the nearest microphone when its distance / D is below radius.
    bool selectVirtualMicByClick(const array::MicPosition& point, float radius);

    bool exportVirtualMics(const std::string& path) const;
    // The number imported, or -1 when not built.
    int importVirtualMics(const std::string& path);
    void pushGlobalStorage() const;
    int popGlobalStorage();

    // Parameters (any thread): false for a non-finite value; otherwise
    // clamped and applied to the live stages.
    bool setParameter(ListeningParameter parameter, double value);
    double parameter(ListeningParameter parameter) const;

    // Engine thread, with the processing lock held.
    void listenRaw(int channel, const float* samples, int count);
    void processFrame(const MicInput& input, WorkerPool* pool);
    void bandChanged();
    void resetState();

    // Engine thread between blocks (tests, views).
    const DirectionalBeam& beam() const { return beam_; }
    const SourceSeparation& separation() const { return separation_; }
    // The separation's work by stretches of bins (default) or stage after
    // stage (the reference form; benchmarks and tests).
    void useSeparationBinStretches(bool use);
    const PostFilter& postFilter() const { return post_filter_; }
    // The outputs of a placed microphone, or null when it has no slot.
    const ListeningOutput* separatedOutput(int32_t id) const;
    const ListeningOutput* filteredOutput(int32_t id) const;
    int64_t demixingUpdates() const { return demixing_updates_; }
    int minDelay() const { return min_delay_; }
    int maxDelay() const { return max_delay_; }
    size_t bytes() const;

private:
    int64_t now() const { return clock_->nowTicks(); }
    void notifyChanged() const;
    void forceUpdateSoon();
    bool demixingDue();
    void reconcile(const MicInput& input);
    void runSeparation(const MicInput& input, WorkerPool* pool);
    void emit(const float* samples, int count, float extraGain);
    void emitSilence(int count);
    void removeFromStage(int32_t id);

    std::mutex& processing_lock_;
    mutable std::mutex separation_lock_;
    ListeningHooks hooks_;
    const platform::TickSource* clock_ = &platform::steadyTickSource();
    std::atomic<bool> built_{false};

    std::atomic<int32_t> selection_{kListenNothing};
    std::atomic<float> speaker_gain_{1.0f};
    std::atomic<bool> output_held_{false};
    std::atomic<bool> cursor_level_{false};

    // Fixed between build and release.
    int fft_length_ = 0;
    int channels_ = 0;
    float base_distance_m_ = 0.0f;
    int min_delay_ = 0;
    int max_delay_ = 0;

    // Guarded by separation_lock_.
    VirtualMicList list_;
    array::MicPosition listening_point_{};
    ListeningParameters parameters_;
    SourceSeparation separation_;
    PostFilter post_filter_;
    SourceSynthesis separated_synthesis_;
    SourceSynthesis filtered_synthesis_;
    std::array<int, VirtualMicList::kMaxCapacity> active_slots_{};
    std::array<SlotSpectrum, VirtualMicList::kMaxCapacity> spectra_{};

    // The demixing update's timing, under its own small lock.
    mutable std::mutex timing_lock_;
    bool has_last_update_ = false;
    int64_t last_update_ = 0;
    bool has_next_update_ = false; // none set: the next frame updates
    int64_t next_update_ = 0;

    // Engine thread.
    DirectionalBeam beam_;
    ListeningConverter converter_;
    platform::AlignedArray<float> silence_;
    int64_t demixing_updates_ = 0;
};

} // namespace sonavirex::engine
