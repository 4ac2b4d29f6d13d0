/*
 * Implements the listening stage. build() sizes the beam, converter, separation, post-filter and
 * both synthesis stages from one setup, and marks the stage built only when every one succeeds.
 * User-thread calls edit the virtual-microphone list under the separation lock. Each
 * processFrame() then reconciles the separation's sources with that list, runs separation,
 * post-filter and both syntheses, and sends the selected output to the sink. Demixing updates are
 * paced by a timer under its own lock, and adding or moving a microphone pulls the next update
 * earlier.
 */
#include "engine/listening/listening_stage.h"

#include "engine/geometry/steering_grid.h"
#include "engine/listening/global_virtual_mic_storage.h"
#include "engine/listening/virtual_mic_file.h"
#include "infra/log/diagnostic_log.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sonavirex::engine {
namespace {

// Uses the platform clock directly, not the hooked clock_, so the export and import log timings
// ignore a test clock.
double msSince(int64_t start) {
    return double(platform::steadyTicks() - start) / double(platform::kTicksPerMs);
}

// The smallest and largest microphone-to-grid-point distance, in samples.
void delayRange(const SteeringGrid& grid, const MicArrayGeometry& geometry, double samplesPerMetre,
                int& lowest, int& highest) {
    // Starts at the largest double so that the first distance replaces it.
    double shortest = std::numeric_limits<double>::max();
    double longest = 0.0;
    for (int p = 0; p < grid.pointCount(); ++p) {
        const array::MicPosition& g = grid.point(p);
        for (int i = 0; i < geometry.micCount(); ++i) {
            const array::MicPosition& m = geometry.position(i);
            const double dx = double(g.x) - m.x;
            const double dy = double(g.y) - m.y;
            const double dz = double(g.z) - m.z;
            const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
            shortest = std::min(shortest, d);
            longest = std::max(longest, d);
        }
    }
    // With no grid points the loops never run, and without this reset lowest would be computed
    // from the largest double.
    if (grid.pointCount() == 0) {
        shortest = 0.0;
    }
    // Example: 48000 Hz / 343 m/s gives about 139.94 samples per metre. A shortest distance of 0.5
    // m gives floor(69.97) = 69, and a longest of 2.0 m gives floor(280.88) = 280, so highest
    // always lies one whole sample above floor(longest).
    lowest = static_cast<int>(std::floor(shortest * samplesPerMetre));
    highest = static_cast<int>(std::floor(longest * samplesPerMetre + 1.0));
}

} // namespace

void ListeningStage::setHooks(const ListeningHooks& hooks) {
    hooks_ = hooks;
    // A null clock falls back to the steady clock, so now() always has a source.
    clock_ = hooks.clock != nullptr ? hooks.clock : &platform::steadyTickSource();
}

bool ListeningStage::build(const ListeningSetup& setup, WorkerPool* pool) {
    // Must run before the lock below, because release() takes separation_lock_ itself and
    // std::mutex is not recursive.
    release();
    const MicArrayGeometry& geometry = *setup.geometry;
    const int mics = geometry.micCount();
    const int n = setup.fftLength;
    std::lock_guard lock(separation_lock_);
    list_.reset(mics);
    // Every build discards the values set through setParameter(). The noise window is then forced
    // to 1 before post_filter_ receives parameters_.
    parameters_ = ListeningParameters{};
    parameters_.noise.window = 1;
    // min_delay_ goes into the separation setup, so the delay range has to be known before that
    // setup is made.
    delayRange(*setup.grid, geometry, double(setup.sampleRate_hz) / setup.soundSpeed_mps,
               min_delay_, max_delay_);
    // list_.reset(mics) above fixes the capacity, and every stage gets one slot per possible
    // virtual microphone.
    const int slots = list_.capacity();
    SeparationSetup separation{n, setup.sampleRate_hz, setup.soundSpeed_mps, slots, min_delay_};
    // The chain stops at the first failed build. The converter and silence_ are sized to one hop
    // (n/2), the most that emit() ever converts.
    const bool ok =
        beam_.build(geometry, n, setup.sampleRate_hz, setup.soundSpeed_mps, setup.window) &&
        converter_.build(n / 2) && silence_.allocate(size_t(n / 2)) &&
        separation_.build(geometry, separation, pool) &&
        post_filter_.build(n, slots, parameters_) &&
        separated_synthesis_.build(n, slots, setup.window) &&
        filtered_synthesis_.build(n, slots, setup.window);
    // built_ stays false here because release() cleared it, so processFrame() and listenRaw()
    // return early.
    if (!ok) {
        log("Listening: the listening stages could not be built (%i microphones, N %i)\n", mics, n);
        return false;
    }
    fft_length_ = n;
    channels_ = mics;
    base_distance_m_ = setup.baseDistance_m;
    {
        std::lock_guard timing(timing_lock_);
        // With both flags cleared, the first frame after a build is always a demixing update.
        has_last_update_ = has_next_update_ = false;
    }
    demixing_updates_ = 0;
    // This release store pairs with the acquire in built(): a thread that sees true also sees
    // fft_length_, channels_ and the built stages.
    built_.store(true, std::memory_order_release);
    return true;
}

void ListeningStage::release() {
    std::lock_guard lock(separation_lock_);
    // built() turns false before any stage is released.
    built_.store(false, std::memory_order_release);
    list_.reset(0);
    beam_.release();
    converter_.release();
    silence_.reset();
    separation_.release();
    post_filter_.release();
    separated_synthesis_.release();
    filtered_synthesis_.release();
    fft_length_ = channels_ = 0;
}

void ListeningStage::select(int32_t selection) {
    // exchange() returns the previous value, so selecting the current value again does not notify.
    // The listener runs on the caller's thread.
    if (selection_.exchange(selection, std::memory_order_acq_rel) != selection &&
        hooks_.listener != nullptr) {
        hooks_.listener->listeningSelectionChanged(selection);
    }
}

bool ListeningStage::setSpeakerGain(float gain) {
    if (!std::isfinite(gain)) {
        return false;
    }
    // Example: 25 becomes 10 and -1 becomes 0. Non-finite values are refused above because
    // std::clamp would pass NaN through.
    speaker_gain_.store(std::clamp(gain, 0.0f, kMaxSpeakerGain), std::memory_order_relaxed);
    return true;
}

bool ListeningStage::setListeningPoint(const array::MicPosition& point) {
    // A refused point leaves the previous listening point in place.
    if (!isFinitePosition(point)) {
        return false;
    }
    std::lock_guard lock(separation_lock_);
    listening_point_ = point;
    return true;
}

array::MicPosition ListeningStage::listeningPoint() const {
    std::lock_guard lock(separation_lock_);
    return listening_point_;
}

void ListeningStage::computeDirectionalNow(const MicInput& input) {
    // Takes the processing lock itself, so it must not be called while that lock is already held.
    std::lock_guard processing(processing_lock_);
    if (!built()) {
        return;
    }
    // listeningPoint() takes the separation lock inside the processing lock, the nesting order the
    // stage requires everywhere.
    beam_.steerAt(listeningPoint());
    beam_.compute(input);
}

void ListeningStage::notifyChanged() const {
    if (hooks_.listener != nullptr) {
        hooks_.listener->virtualMicsChanged();
    }
}

void ListeningStage::forceUpdateSoon() {
    std::lock_guard timing(timing_lock_);
    if (!has_last_update_) {
        return; // no update yet: the next frame updates anyway
    }
    // Example: with a 2000 ms interval, the next update is due 2 s after the last one. A forced
    // update moves it to 0.2 s after the last one, but a time already set earlier than that is
    // kept.
    const int64_t soon = last_update_ + kForcedUpdateTicks;
    if (!has_next_update_ || soon < next_update_) {
        next_update_ = soon;
        has_next_update_ = true;
    }
}

bool ListeningStage::demixingDue() {
    // The clock is read before the timing lock is taken.
    const int64_t t = now();
    std::lock_guard timing(timing_lock_);
    const int interval_ms = parameters_.separation.updateInterval_ms;
    // With interval 0 every call is due. Otherwise a call is due when no next time is set or t has
    // reached it.
    if (interval_ms > 0 && has_next_update_ && t < next_update_) {
        return false;
    }
    last_update_ = t;
    has_last_update_ = true;
    // Each update schedules the next one from its own time. With interval 0, no next time is kept.
    next_update_ = t + platform::ticksFromMs(interval_ms);
    has_next_update_ = interval_ms > 0;
    return true;
}

int ListeningStage::addVirtualMic(int32_t id, const array::MicPosition& position) {
    int slot = -1;
    {
        std::lock_guard lock(separation_lock_);
        // Adds only when built, not full, and the separation can reserve room for one more source;
        // otherwise slot stays -1. The post-filter slot and the separation source are created
        // later, in reconcile().
        if (built() && !list_.full() && separation_.reserve(list_.count() + 1)) {
            slot = list_.add(id, position);
        }
    }
    // forceUpdateSoon() takes timing_lock_ only after the separation lock is released.
    if (slot >= 0) {
        forceUpdateSoon();
    }
    // Notifies on failure too, so the listener also hears of an add that found no room.
    notifyChanged();
    return slot;
}

bool ListeningStage::moveVirtualMic(int32_t id, const array::MicPosition& position) {
    bool moved = false;
    {
        std::lock_guard lock(separation_lock_);
        moved = list_.move(id, position);
        // Only a microphone the separation already knows is repositioned here. One not yet
        // reconciled gets its position in the next reconcile().
        const int s = moved ? separation_.indexOf(id) : -1;
        if (s >= 0) {
            separation_.setPosition(s, position, true);
        }
    }
    if (moved) {
        forceUpdateSoon();
        notifyChanged();
    }
    return moved;
}

// Callers hold both locks. The slot is read and released before removeSource() drops the source
// that holds it.
void ListeningStage::removeFromStage(int32_t id) {
    const int s = separation_.indexOf(id);
    if (s >= 0) {
        const int slot = separation_.source(s).slot;
        post_filter_.releaseSlot(slot);
        separation_.removeSource(s);
    }
}

bool ListeningStage::deleteVirtualMic(int32_t id) {
    // The processing lock comes first, so no frame is running while the slot and source go away.
    std::lock_guard processing(processing_lock_);
    std::lock_guard lock(separation_lock_);
    removeFromStage(id);
    // A microphone still waiting for reconcile() has no source, so only the list entry is removed.
    return list_.remove(id);
}

void ListeningStage::deleteAllVirtualMics() {
    std::lock_guard processing(processing_lock_);
    std::lock_guard lock(separation_lock_);
    // Clears the separation, then the post-filter slots, then the list, so reconcile() finds
    // nothing left to add back.
    separation_.removeAll();
    post_filter_.releaseAll();
    list_.clear();
}

int32_t ListeningStage::nextFreeVirtualMicId() const {
    std::lock_guard lock(separation_lock_);
    return list_.nextFreeId();
}

int ListeningStage::virtualMicCount() const {
    std::lock_guard lock(separation_lock_);
    return list_.count();
}

int ListeningStage::virtualMicCapacity() const {
    std::lock_guard lock(separation_lock_);
    return list_.capacity();
}

NearestVirtualMic ListeningStage::nearestVirtualMic(const array::MicPosition& point) const {
    std::lock_guard lock(separation_lock_);
    return list_.nearest(point);
}

std::vector<VirtualMic> ListeningStage::virtualMics() const {
    std::lock_guard lock(separation_lock_);
    // Copies the entries under the lock, so callers get a snapshot that later edits do not change.
    return std::vector<VirtualMic>(list_.entries().begin(), list_.entries().end());
}

bool ListeningStage::selectVirtualMicByClick(const array::MicPosition& point, float radius) {
    int32_t id = -1;
    {
        std::lock_guard lock(separation_lock_);
        const NearestVirtualMic nearest = list_.nearest(point);
        // Example: with a base distance of 2 m and the nearest microphone 0.5 m away, 0.25 < 0.3
        // selects it. The negated comparisons also reject NaN and a zero base distance.
        if (nearest.index < 0 || !(base_distance_m_ > 0.0f) ||
            !(nearest.distance_m / base_distance_m_ < radius)) {
            return false;
        }
        // The id is read under the lock, but select() runs after the lock is released, so the
        // listener is called without the separation lock held.
        id = list_.at(nearest.index).id;
    }
    select(kListenVirtualMicBase + id);
    return true;
}

bool ListeningStage::exportVirtualMics(const std::string& path) const {
    const int64_t start = platform::steadyTicks();
    // The snapshot lets the file be written with no lock held.
    const std::vector<VirtualMic> mics = virtualMics();
    log("ExportVirtualMics BaseDistance: %f\n", double(base_distance_m_));
    const bool ok = writeVirtualMicFile(path, mics, base_distance_m_);
    log("Export VMics(%i) '%s' %ims\n", static_cast<int>(mics.size()), path.c_str(),
        static_cast<int>(msSince(start)));
    return ok;
}

int ListeningStage::importVirtualMics(const std::string& path) {
    const int64_t start = platform::steadyTicks();
    log("ImportVirtualMics BaseDistance: %f\n", double(base_distance_m_));
    // The file is read before any lock is taken, so disk time does not stall frames.
    const std::vector<VirtualMic> mics = readVirtualMicFile(path, base_distance_m_);
    int imported = 0;
    {
        std::lock_guard processing(processing_lock_);
        std::lock_guard lock(separation_lock_);
        // Returns -1 before anything is cleared, so the current list stays as it was.
        if (!built()) {
            return -1;
        }
        // Importing replaces the current list. It stops at the first entry that finds no room, and
        // entries that list_.add() refuses are logged and skipped.
        separation_.removeAll();
        post_filter_.releaseAll();
        list_.clear();
        for (const VirtualMic& m : mics) {
            if (list_.full() || !separation_.reserve(list_.count() + 1)) {
                break;
            }
            if (list_.add(m.id, m.position) >= 0) {
                ++imported;
            } else {
                log("Import VMics: entry with id %i skipped\n", static_cast<int>(m.id));
            }
        }
    }
    log("Import VMics(%i) '%s' %ims\n", imported, path.c_str(), static_cast<int>(msSince(start)));
    // Runs even when nothing was imported, since the old list is gone either way.
    forceUpdateSoon();
    notifyChanged();
    return imported;
}

void ListeningStage::pushGlobalStorage() const {
    const std::vector<VirtualMic> mics = virtualMics();
    log("ResetGlobalVirtualMicsStorage\n");
    globalVirtualMicStorage().push(mics, base_distance_m_);
    log("PushGlobalVirtualMicsStorage %i %fm\n", globalVirtualMicStorage().count(),
        double(base_distance_m_));
}

int ListeningStage::popGlobalStorage() {
    const std::vector<VirtualMic> mics = globalVirtualMicStorage().at(base_distance_m_);
    int added = 0;
    {
        std::lock_guard processing(processing_lock_);
        std::lock_guard lock(separation_lock_);
        // Unlike import, popping merges into the current list. built() is checked for each entry
        // because the lock is taken before that check.
        for (const VirtualMic& m : mics) {
            if (built() && !list_.full() && separation_.reserve(list_.count() + 1) &&
                list_.add(m.id, m.position) >= 0) {
                ++added;
            }
        }
    }
    log("PopGlobalVirtualMicsStorage %i %fm\n", added, double(base_distance_m_));
    if (added > 0) {
        notifyChanged();
    }
    return added;
}

bool ListeningStage::setParameter(ListeningParameter parameter, double value) {
    std::lock_guard lock(separation_lock_);
    // A refused value leaves parameters_ untouched. The separation values are read on each frame
    // in runSeparation() and demixingDue().
    if (!setListeningParameter(parameters_, parameter, value)) {
        return false;
    }
    // The post-filter receives the whole parameter set, not just the value that changed.
    post_filter_.setParameters(parameters_);
    return true;
}

double ListeningStage::parameter(ListeningParameter parameter) const {
    std::lock_guard lock(separation_lock_);
    return listeningParameter(parameters_, parameter);
}

void ListeningStage::emit(const float* samples, int count, float extraGain) {
    if (hooks_.sink == nullptr || count <= 0) {
        return;
    }
    // kRawChannelGain comes in as extraGain for raw channels. The converted buffer goes straight
    // to the sink with the same count.
    const float factor =
        speakerGain() * ListeningOutput::kOutputGain * kListeningFullScale * extraGain;
    hooks_.sink->listeningSamples(converter_.convert(samples, count, factor), count);
}

void ListeningStage::emitSilence(int count) {
    // silence_ holds only n/2 floats, so the count is capped at one hop.
    emit(silence_.data(), std::min(count, fft_length_ / 2), 1.0f);
}

void ListeningStage::listenRaw(int channel, const float* samples, int count) {
    const int32_t sel = selection();
    if (!built() || !listensToRawChannel(sel)) {
        return;
    }
    // Capped at one hop, the size of the converter's buffer.
    count = std::min(count, fft_length_ / 2);
    if (rawChannelOf(sel) != channel) {
        return;
    }
    emit(samples, count, kRawChannelGain);
}

void ListeningStage::processFrame(const MicInput& input, WorkerPool* pool) {
    if (!built()) {
        return;
    }
    const int32_t sel = selection();
    const int hop = fft_length_ / 2;
    // The beam runs whenever the cursor level needs it, even when nobody listens. A held output is
    // computed but not emitted.
    if (sel == kListenDirectional || cursor_level_.load(std::memory_order_relaxed)) {
        beam_.steerAt(listeningPoint());
        beam_.compute(input);
        beam_.synthesize();
        if (sel == kListenDirectional && !output_held_.load(std::memory_order_relaxed)) {
            emit(beam_.output().output(), hop, 1.0f);
        }
    }
    const ListeningOutput* heard = nullptr;
    {
        std::lock_guard lock(separation_lock_);
        // Runs on every frame, so list edits made by the user interface reach the separation on
        // the next frame.
        reconcile(input);
        if (separation_.sourceCount() > 0) {
            runSeparation(input, pool);
        }
        if (listensToVirtualMic(sel)) {
            // The pointer is used after the separation lock is released. The processing lock still
            // covers it, because delete, delete-all and import need that lock before they release
            // any slot.
            heard = filteredOutput(virtualMicOf(sel));
        }
    }
    if (listensToVirtualMic(sel)) {
        // A microphone deleted while listened to leaves the selection on a
        // missing id: the user hears silence, not the last frame again.
        if (heard != nullptr) {
            emit(heard->output(), hop, 1.0f);
        } else {
            emitSilence(hop);
        }
    }
}

void ListeningStage::reconcile(const MicInput& input) {
    // Walks backwards, so removing source s cannot shift a source that has not been visited yet.
    for (int s = separation_.sourceCount() - 1; s >= 0; --s) {
        const SeparationSource& source = separation_.source(s);
        if (!list_.contains(source.id)) {
            post_filter_.releaseSlot(source.slot);
            separation_.removeSource(s);
        }
    }
    for (const VirtualMic& m : list_.entries()) {
        const int s = separation_.indexOf(m.id);
        if (s >= 0) {
            separation_.setPosition(s, m.position, false);
            continue;
        }
        // The new slot is seeded with channel 0's noise estimator. When no slot is free, the
        // microphone is skipped and retried on a later frame.
        const int slot = post_filter_.acquire(m.id, input.channel(0).noiseEstimator);
        if (slot < 0) {
            continue;
        }
        // Resets the synthesis state, so a reused slot carries nothing over from its previous
        // owner.
        separated_synthesis_.resetSlot(slot);
        filtered_synthesis_.resetSlot(slot);
        if (!separation_.addSource(m.id, m.position, slot)) {
            // Gives the slot back when the separation refuses the source, so no slot is left with
            // no owner.
            post_filter_.releaseSlot(slot);
        }
    }
}

void ListeningStage::runSeparation(const MicInput& input, WorkerPool* pool) {
    // The update decision is made once per frame, and every source uses it.
    const bool update = demixingDue();
    separation_.run(input, parameters_.separation, update, pool);
    if (update) {
        ++demixing_updates_;
    }
    const int count = separation_.sourceCount();
    // Copies each separated spectrum into its post-filter slot and records the slot in source
    // order for the calls below.
    for (int s = 0; s < count; ++s) {
        const int slot = separation_.source(s).slot;
        PostFilterSlot& state = post_filter_.slot(slot);
        separation_.separatedSpectrum(s, state.separatedRe.data(), state.separatedIm.data());
        active_slots_[size_t(s)] = slot;
    }
    // The post-filter fills each slot's filtered spectrum. spectra_ is then filled twice: first
    // for the separated synthesis, then for the filtered one.
    post_filter_.run(std::span<const int>(active_slots_.data(), size_t(count)));
    for (int s = 0; s < count; ++s) {
        const PostFilterSlot& state = post_filter_.slot(active_slots_[size_t(s)]);
        spectra_[size_t(s)] = SlotSpectrum{active_slots_[size_t(s)], state.separatedRe.data(),
                                           state.separatedIm.data()};
    }
    separated_synthesis_.run(std::span<const SlotSpectrum>(spectra_.data(), size_t(count)));
    for (int s = 0; s < count; ++s) {
        const PostFilterSlot& state = post_filter_.slot(active_slots_[size_t(s)]);
        spectra_[size_t(s)] = SlotSpectrum{active_slots_[size_t(s)], state.filteredRe.data(),
                                           state.filteredIm.data()};
    }
    filtered_synthesis_.run(std::span<const SlotSpectrum>(spectra_.data(), size_t(count)));
}

void ListeningStage::bandChanged() {
    std::lock_guard lock(separation_lock_);
    // Repositions every source with the same flag as a move.
    for (int s = 0; s < separation_.sourceCount(); ++s) {
        separation_.setPosition(s, separation_.source(s).position, true);
    }
}

void ListeningStage::resetState() {
    std::lock_guard lock(separation_lock_);
    if (!built()) {
        return;
    }
    // The post-filter state and the virtual-microphone list are left as they are.
    separation_.resetState();
    separated_synthesis_.resetAll();
    filtered_synthesis_.resetAll();
    beam_.resetOutput();
}

const ListeningOutput* ListeningStage::separatedOutput(int32_t id) const {
    const int slot = post_filter_.slotOf(id);
    // Needs both a post-filter slot and a separation source, so a microphone that is listed but
    // not yet reconciled gets null.
    return slot >= 0 && separation_.indexOf(id) >= 0 ? &separated_synthesis_.output(slot) : nullptr;
}

const ListeningOutput* ListeningStage::filteredOutput(int32_t id) const {
    const int slot = post_filter_.slotOf(id);
    return slot >= 0 && separation_.indexOf(id) >= 0 ? &filtered_synthesis_.output(slot) : nullptr;
}

size_t ListeningStage::bytes() const {
    // Counts only the separation's memory.
    return separation_.bytes();
}

void ListeningStage::useSeparationBinStretches(bool use) {
    const std::lock_guard<std::mutex> lock(separation_lock_);
    separation_.useBinStretches(use);
}

} // namespace sonavirex::engine
