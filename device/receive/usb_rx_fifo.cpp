/*
 * Implements the receive FIFO between the device threads and UsbRxThread. A device thread takes a
 * slot with acquire(), reads a bulk transfer into it and hands it over with queue(). rxLoop takes
 * the entries in arrival order, walks each transfer into audio packets, inserts them into the
 * reorder join and releases the slot at once. After kJoinAfterTransfers good transfers, or when
 * the queue runs dry with good transfers pending, runJoin() drives the join into the sample ring
 * through RingSink and republishes the statistics. reset() bumps an epoch so older transfers are
 * dropped, then asks the thread to clear its own state and waits for its confirmation count.
 */
#include "device/receive/usb_rx_fifo.h"

#include "array/ring/sample_ring.h"
#include "device/protocol/audio_transfer.h"
#include "device/protocol/byte_order.h"
#include "device/protocol/packet_header.h"
#include "device/protocol/protocol_constants.h"
#include "device/protocol/status_packet.h"
#include "device/telemetry/telemetry_store.h"
#include "infra/log/diagnostic_log.h"
#include "platform/bounded_wait.h"
#include "platform/tick_clock.h"

#include <algorithm>
#include <cfenv>

namespace sonavirex::device {
namespace {

// Bounds on create()'s wait for the thread to set thread_running_ and on reset()'s wait for its
// confirmation; kResetNudge is how long reset() sleeps between signals to the thread.
constexpr auto kThreadStartLimit = std::chrono::milliseconds(2000);
constexpr auto kThreadStartPoll = std::chrono::milliseconds(20);
constexpr auto kResetConfirmLimit = std::chrono::milliseconds(1000);
constexpr auto kResetNudge = std::chrono::milliseconds(10);

} // namespace

// Appends joined blocks to the sample ring; the 64-channel family's payload
// tail is the current telemetry.
class UsbRxFifo::RingSink final : public JoinedBlockSink {
public:
    explicit RingSink(UsbRxFifo& fifo) : fifo_(fifo) {}
    void appendBlock(uint32_t, std::span<const int32_t> samples, const uint8_t* first_payload,
                     uint32_t) override {
        // A false return from append() is counted as a dropped block; the telemetry below is
        // handled either way.
        if (fifo_.ring_.append(samples.data(), static_cast<uint32_t>(samples.size()))) {
            ++fifo_.blocks_appended_;
        } else {
            ++fifo_.ring_dropped_blocks_;
        }
        // Only the 64-channel family carries telemetry in stream 0's payload; when stream 0 was
        // filled with zeros, first_payload is null and the block gives no telemetry.
        if (fifo_.family_ != array::DeviceFamily::Channels64 || first_payload == nullptr) {
            return;
        }
        const TelemetryBlock telemetry =
            readTelemetryBlock(first_payload + kAudioTelemetryOffset64);
        if (fifo_.telemetry_ != nullptr) {
            fifo_.telemetry_->storeAudioTelemetry(telemetry);
        }
        // Reported when the fault bits change, not once per block.
        const auto faults = static_cast<uint16_t>(telemetry.fault_flags & kFaultBitsMask);
        // last_fault_flags_ is 0 after create() and after each reset, so the first nonzero fault
        // set is reported; a return to 0 updates the memory silently, so the same faults coming
        // back are reported again.
        if (faults != fifo_.last_fault_flags_) {
            fifo_.last_fault_flags_ = faults;
            if (faults != 0 && fifo_.reports_ != nullptr) {
                fifo_.reports_->report(DeviceReport::FaultFlags, telemetry.fault_flags);
            }
        }
    }

    // The tap is loaded once per block and kept in tap_in_use_, so rawDone() ends the block on the
    // tap that began it even if setRawAudioTap() changes the pointer in between; a tap that
    // declines the block (null target) leaves nothing to end.
    uint8_t* rawTarget(uint32_t block, size_t bytes) override {
        RawAudioTap* tap = fifo_.raw_tap_.load(std::memory_order_acquire);
        uint8_t* target = tap != nullptr ? tap->beginRawBlock(block, bytes) : nullptr;
        tap_in_use_ = target != nullptr ? tap : nullptr;
        return target;
    }
    void rawDone() override {
        if (tap_in_use_ != nullptr) {
            tap_in_use_->endRawBlock();
            tap_in_use_ = nullptr;
        }
    }

private:
    UsbRxFifo& fifo_;
    RawAudioTap* tap_in_use_ = nullptr;
};

UsbRxFifo::UsbRxFifo(array::SampleRing& ring, TelemetryStore* telemetry, ReceiveReports* reports)
    : ring_(ring), telemetry_(telemetry), reports_(reports) {}

UsbRxFifo::~UsbRxFifo() {
    free();
}

bool UsbRxFifo::create(array::DeviceFamily family, int devices, platform::PriorityPlan priorities,
                       ReorderJoinLimits limits) {
    // A second create() without free() first stops the running loop, so two loops never share the
    // join.
    if (thread_running_.load() || thread_.joinable()) {
        free();
    }
    // Streams are two per device, so 8 devices give 16 streams, matching the join's 16 per-stream
    // entries.
    if (devices < 1 || devices > 8) {
        log("TUSBRxFifo: %i devices cannot be served\n", devices);
        return false;
    }
    family_ = family;
    streams_ = 2 * devices;
    if (!join_.install(family, streams_, limits)) {
        log("TUSBRxFifo: no memory for the reorder list\n");
        return false;
    }
    {
        // The slot memory (132 × 65536 = 8,650,752 bytes) is allocated on the first create() only;
        // later calls reuse it and just put every slot index back on the free stack.
        std::lock_guard lock(slot_lock_);
        if (!allocated_) {
            if (!transfers_.allocate(static_cast<size_t>(kTransferSlots) * kTransferBytes)) {
                log("TUSBRxFifo: no memory for the transfer slots\n");
                return false;
            }
            allocated_ = true;
        }
        for (int i = 0; i < kTransferSlots; ++i) {
            free_slots_[i] = i;
        }
        free_count_ = kTransferSlots;
    }
    {
        std::lock_guard lock(queue_lock_);
        queue_read_ = 0;
        queue_count_ = 0;
    }
    // The loop's counters are zeroed before publishStats() so readers see a fresh start.
    last_fault_flags_ = 0;
    transfers_walked_ = bad_transfers_ = stale_transfers_ = untrusted_packets_ = 0;
    ring_dropped_blocks_ = blocks_appended_ = 0;
    spilled_.store(0);
    publishStats();
    // Cleared before the thread starts, or the new loop would end on its first test.
    stop_.store(false);
    // A receive loop that throws ends as if stopped.
    const bool started =
        thread_.start({"UsbRxThread", platform::ThreadRole::Device, priorities,
                       [this](platform::ThreadFault) { thread_running_.store(false); }},
                      [this] { rxLoop(); });
    // Bounded: the thread sets the flag as its first act.
    if (!started || !platform::waitForFlag(thread_running_, true, kThreadStartLimit,
                                           "UsbRxThread start", kThreadStartPoll)) {
        // free() joins a thread that may have started and empties the state; the allocations stay
        // for the next try.
        log("TUSBRxFifo: UsbRxThread did not start\n");
        free();
        return false;
    }
    return true;
}

void UsbRxFifo::free() {
    // Raising stop_ and signalling data_ ends the loop's 100 ms wait at once; the loop then
    // returns every queued slot before it ends.
    if (thread_.joinable()) {
        stop_.store(true);
        data_.set();
        thread_.join();
    }
    // Cleared here as well, for a thread that ended through its fault handler.
    thread_running_.store(false);
    join_.reset();
    // The slot set stays for the next create(): freed and taken again at
    // every reconnect, its 8 MiB came back from another part of the heap
    // each time and the process grew by one slot set per reconnect.
    std::lock_guard lock(slot_lock_);
    // With free_count_ 0, acquire() waits out its timeout and returns no slot until the next
    // create() refills the stack.
    free_count_ = 0;
}

void UsbRxFifo::reset() {
    // Bumped on every call, even without a thread, so transfers acquired before it carry the old
    // epoch and walkEntry() drops them.
    epoch_.fetch_add(1);
    if (!thread_running_.load()) {
        return; // nothing queued can be walked; the next create() starts empty
    }
    // reset_requested_ counts requests; the loop serves the newest count it sees and stores it in
    // reset_done_, which this call waits to equal its own number.
    const uint32_t request = reset_requested_.fetch_add(1) + 1;
    data_.set();
    const auto deadline = std::chrono::steady_clock::now() + kResetConfirmLimit;
    // On timeout the request stays pending, so the thread still serves it when it next wakes; only
    // the confirmation is missing here.
    while (reset_done_.load() != request) {
        if (std::chrono::steady_clock::now() >= deadline) {
            log("TUSBRxFifo: reset not confirmed by UsbRxThread within %lld ms\n",
                static_cast<long long>(kResetConfirmLimit.count()));
            return;
        }
        // reset_confirmed_ is auto-reset, so a set left from an earlier reset ends one wait early
        // at most; the loop checks the counter again.
        reset_confirmed_.waitFor(kResetNudge);
        data_.set(); // the thread looks for a reset each time it wakes
    }
}

UsbRxFifo::Slot UsbRxFifo::acquire(std::chrono::milliseconds wait) {
    Slot slot;
    // The epoch is read before the wait, so a reset() during the wait marks this transfer stale.
    slot.epoch = epoch_.load();
    std::unique_lock lock(slot_lock_);
    // Index -1 is returned when the slots were never allocated or none came free within wait; the
    // caller then spills.
    if (!allocated_ || !slot_freed_.wait_for(lock, wait, [this] { return free_count_ > 0; })) {
        return slot;
    }
    // Free slots form a stack of indices; data is the slot's 65536-byte window in transfers_.
    slot.index = free_slots_[--free_count_];
    slot.data = transfers_.data() + static_cast<size_t>(slot.index) * kTransferBytes;
    return slot;
}

void UsbRxFifo::release(const Slot& slot) {
    // A spill slot (index -1) owns no memory, so there is nothing to give back.
    if (slot.index < 0) {
        return;
    }
    {
        std::lock_guard lock(slot_lock_);
        free_slots_[free_count_++] = slot.index;
    }
    // Notified after unlocking, so the woken device thread need not block on slot_lock_ at once.
    slot_freed_.notify_one();
}

void UsbRxFifo::queue(const Slot& slot, int device, int endpoint_index, int length) {
    if (slot.index < 0) {
        return;
    }
    if (length < kMaxPacketBytes || length > kTransferBytes) {
        release(slot); // not even one whole packet, or more than the slot holds
        return;
    }
    // Read before the entry becomes visible: once queued, UsbRxThread may release the slot and a
    // device thread may refill it.
    noteBlockStatistics(slot.data, length);
    {
        std::lock_guard lock(queue_lock_);
        // Writes at read + count modulo the slot count; read 130 with count 5 gives index 3.
        QueueEntry& e = queue_[(queue_read_ + queue_count_) % kTransferSlots];
        e = {slot.index, slot.epoch, length, static_cast<uint8_t>(device),
             static_cast<uint8_t>(endpoint_index)};
        ++queue_count_; // never above the slot count: each entry holds a slot
    }
    data_.set();
}

void UsbRxFifo::noteBlockStatistics(const uint8_t* transfer, int length) {
    // Only the last packet-sized span of the transfer is read; anything that is not a full-size
    // audio header there leaves the statistics alone.
    const uint8_t* last = transfer + length - kMaxPacketBytes;
    const PacketHeader header = readPacketHeader(last);
    if (header.command != TRELMORIS_PACKET_TYPE_AUDIO || header.size != kMaxPacketBytes) {
        return;
    }
    const int64_t now = platform::steadyTicks();
    std::lock_guard lock(stats_lock_);
    if (!block_stats_.valid) {
        block_stats_ = {true, header.packet_id, header.packet_id, now, now};
    } else if (static_cast<int32_t>(header.packet_id - block_stats_.last_block) > 0) {
        block_stats_.last_block = header.packet_id;
        block_stats_.last_ticks = now;
    }
}

BlockStatistics UsbRxFifo::blockStatistics() const {
    std::lock_guard lock(stats_lock_);
    return block_stats_;
}

void UsbRxFifo::clearBlockStatistics() {
    std::lock_guard lock(stats_lock_);
    block_stats_ = {};
}

ReceiveStats UsbRxFifo::stats() const {
    std::lock_guard lock(stats_lock_);
    ReceiveStats s = published_;
    // spilled_ is read live, as countSpilled() runs on device threads outside stats_lock_.
    s.spilled_transfers = spilled_.load(std::memory_order_relaxed);
    return s;
}

// Copies the loop's own counters under stats_lock_ so stats() on other threads gets a consistent
// snapshot.
void UsbRxFifo::publishStats() {
    std::lock_guard lock(stats_lock_);
    published_.join = join_.stats();
    published_.transfers = transfers_walked_;
    published_.bad_transfers = bad_transfers_;
    published_.untrusted_packets = untrusted_packets_;
    published_.stale_transfers = stale_transfers_;
    published_.ring_dropped_blocks = ring_dropped_blocks_;
    published_.blocks_appended = blocks_appended_;
}

bool UsbRxFifo::takeEntry(QueueEntry& entry) {
    std::lock_guard lock(queue_lock_);
    if (queue_count_ == 0) {
        return false;
    }
    entry = queue_[queue_read_];
    queue_read_ = (queue_read_ + 1) % kTransferSlots;
    --queue_count_;
    return true;
}

void UsbRxFifo::walkEntry(const QueueEntry& entry, int& good_transfers) {
    const Slot slot{entry.slot, entry.epoch,
                    transfers_.data() + static_cast<size_t>(entry.slot) * kTransferBytes};
    // A transfer acquired before the latest reset() is dropped unwalked and its slot returned.
    if (entry.epoch != epoch_.load()) {
        ++stale_transfers_;
        release(slot);
        return;
    }
    // The array is sized for as many packets as fit in one full transfer.
    AudioPacketRef packets[kTransferBytes / kMaxPacketBytes];
    int count = 0;
    const AudioTransferWalk walk =
        walkAudioTransfer(std::span<const uint8_t>(slot.data, static_cast<size_t>(entry.length)),
                          streams_, [&](const AudioPacketRef& p) { packets[count++] = p; });
    if (walk.audio_before_irregular >= 0) {
        // The walk lost its footing, or met a step that is no whole packet,
        // right behind packet k - 1: its size field may have swallowed the
        // start of the next one (a cut packet), so it is not trusted, and
        // neither is anything read after it, which may be the middle of a
        // packet taken for a header.
        const int trusted = std::max(0, walk.audio_before_irregular - 1);
        // For example, audio_before_irregular 5 with count 8 gives trusted 4: packets 0 to 3 are
        // inserted and 4 are counted as untrusted.
        untrusted_packets_ += static_cast<uint64_t>(count - trusted);
        count = trusted;
    }
    for (int i = 0; i < count; ++i) {
        // Refusals are counted inside the join's own statistics, so the result is not needed here.
        join_.insert(packets[i].stream, packets[i].block, packets[i].payload);
    }
    release(slot); // every payload worth keeping is in the pool now
    ++transfers_walked_;
    // Only good transfers count toward kJoinAfterTransfers; a bad one still had its trusted
    // packets inserted.
    if (walk.good) {
        ++good_transfers;
    } else {
        ++bad_transfers_;
    }
    if (walk.fault_flags != 0 && reports_ != nullptr) {
        reports_->report(DeviceReport::FaultFlags, walk.fault_flags);
    }
}

void UsbRxFifo::runJoin() {
    // The sink lives for one pass and runs on UsbRxThread, which is why it may touch the
    // thread-only counters.
    RingSink sink(*this);
    const JoinPass pass = join_.join(sink);
    if (pass.blocks > 0 && verbose_.load(std::memory_order_relaxed)) {
        int queued = 0;
        {
            std::lock_guard lock(queue_lock_);
            queued = queue_count_;
        }
        log("Trelmoris_Last_Packed_ID = %i (retcode=%i, array_audio->Items=%i, "
            "TUSBRxFifo::GetItems_Ex=%i)\n",
            static_cast<int>(join_.nextBlock()), pass.blocks,
            static_cast<int>(join_.waitingPackets()), queued);
    }
    if (pass.filled_blocks > 0) {
        SONAVIREX_LOG_LIMITED(
            "USBRX GAP: from block %u, %i block(s), %i packet(s) filled with zeros\n",
            pass.first_filled_block, pass.filled_blocks, pass.filled_packets);
        if (reports_ != nullptr) {
            reports_->audioGap({pass.first_filled_block, pass.filled_blocks, pass.filled_packets});
        }
    }
    if (pass.overflow) {
        SONAVIREX_LOG_LIMITED("array_audio->Items=%i\n", static_cast<int>(join_.stats().overflows));
        if (reports_ != nullptr) {
            reports_->report(DeviceReport::ReorderOverflow, 0);
        }
    }
    // Published after every pass, so stats() lags the join by one pass at most.
    publishStats();
}

void UsbRxFifo::resetOnRxThread() {
    QueueEntry entry;
    // Runs only on UsbRxThread, so the join and the ring's producer side are cleared without
    // locks; queued slots go back unwalked.
    while (takeEntry(entry)) {
        release({entry.slot, entry.epoch, nullptr});
    }
    join_.reset();
    ring_.reset();
    last_fault_flags_ = 0;
    publishStats();
}

void UsbRxFifo::rxLoop() {
    // The rounding mode belongs to each thread, so it is set at the start of this one.
    std::fesetround(FE_TONEAREST);
    log("Start UsbRxThread ...\n");
    // Setting this ends create()'s wait.
    thread_running_.store(true);
    int good_transfers = 0;
    uint32_t resets_done = reset_done_.load();
    while (!stop_.load()) {
        const uint32_t requested = reset_requested_.load();
        // The reset is checked before each entry is taken, so entries queued before it are drained
        // and dropped, never walked.
        if (requested != resets_done) {
            resetOnRxThread();
            // The join was emptied, so transfers counted before the reset no longer matter.
            good_transfers = 0;
            resets_done = requested;
            reset_done_.store(requested);
            reset_confirmed_.set();
        }
        QueueEntry entry;
        if (!takeEntry(entry)) {
            // With the queue empty and good transfers pending, the join runs now rather than
            // waiting for the ninth.
            if (good_transfers > 0) {
                runJoin();
                good_transfers = 0;
                continue;
            }
            // True only while the loop is blocked on data_.
            consumer_waiting_.store(true);
            data_.waitFor(std::chrono::milliseconds(100)); // bounded: stop and reset poll too
            consumer_waiting_.store(false);
            continue;
        }
        walkEntry(entry, good_transfers);
        // With kJoinAfterTransfers 9, the ninth good transfer since the last join triggers one;
        // bad transfers do not advance the count.
        if (good_transfers >= kJoinAfterTransfers) {
            runJoin();
            good_transfers = 0;
        }
    }
    QueueEntry entry;
    // After stop, queued slots go back to the free stack unwalked, so a later create() finds them
    // all.
    while (takeEntry(entry)) {
        release({entry.slot, entry.epoch, nullptr});
    }
    publishStats();
    log("End UsbRxThread ...\n");
    thread_running_.store(false);
}

} // namespace sonavirex::device
