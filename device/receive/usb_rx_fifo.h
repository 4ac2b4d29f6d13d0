#pragma once

// TUSBRxFifo: the receive FIFO between the device threads and UsbRxThread.
// Device threads borrow a transfer slot, read a bulk transfer into it and
// queue it; UsbRxThread walks each queued transfer, copies its valid audio
// packets into the reorder join's pool and gives the slot back at once, so
// a slot is never refilled while anything still points into it. There are
// as many queue entries as slots, so the queue cannot overrun; when every
// slot is out, a device thread waits a bounded time and then reads into its
// own spill buffer and drops that transfer (counted; the join fills the gap).
//
// Everything is allocated by the first create(), kept across free() and
// create() (reconnects) and released with the object; nothing per transfer.
//
// Threading: acquire/queue/release from any device thread; reset/create/
// free from the connecting thread; the join, the ring's producer side and
// the telemetry copy run on UsbRxThread only.

#include "array/layouts/array_layouts.h"
#include "device/receive/block_statistics.h"
#include "device/receive/raw_audio_tap.h"
#include "device/receive/receive_reports.h"
#include "device/receive/reorder_join.h"
#include "platform/aligned_memory.h"
#include "platform/auto_reset_event.h"
#include "platform/named_thread.h"
#include "platform/thread_priority.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>

namespace sonavirex::array {
class SampleRing;
}

namespace sonavirex::device {

class TelemetryStore;

struct ReceiveStats {
    ReorderJoinStats join;
    uint64_t transfers = 0;           // walked
    uint64_t bad_transfers = 0;       // the walk did not end at the transfer's end
    uint64_t untrusted_packets = 0;   // the last packet before a broken walk: dropped
    uint64_t stale_transfers = 0;     // read before the last reset: dropped
    uint64_t spilled_transfers = 0;   // no free slot: read and dropped
    uint64_t ring_dropped_blocks = 0; // the sample ring was full
    uint64_t blocks_appended = 0;     // blocks now in (or taken from) the ring
};

class UsbRxFifo {
public:
    static constexpr int kTransferSlots = 132;
    static constexpr int kTransferBytes = 65536;
    static constexpr int kJoinAfterTransfers = 9;

    struct Slot {
        int index = -1; // -1: no slot (spill)
        uint32_t epoch = 0;
        uint8_t* data = nullptr;
    };

    UsbRxFifo(array::SampleRing& ring, TelemetryStore* telemetry, ReceiveReports* reports);
    ~UsbRxFifo();
    UsbRxFifo(const UsbRxFifo&) = delete;
    UsbRxFifo& operator=(const UsbRxFifo&) = delete;

    // Allocates (once; an existing FIFO is emptied instead) and starts
    // UsbRxThread. False when memory is missing or the thread did not start.
    bool create(array::DeviceFamily family, int devices, platform::PriorityPlan priorities = {},
                ReorderJoinLimits limits = {});
    // Stops and joins UsbRxThread and empties the FIFO. Idempotent. The
    // transfer slots and the reorder list's pool stay for the next create()
    // and go with the object.
    void free();
    bool running() const { return thread_running_.load(); }

    // Drops every queued transfer and the reorder list, empties the sample
    // ring and forgets the alignment. Transfers read before this call are
    // dropped when they come. Waits at most 1 s for UsbRxThread.
    void reset();

    // Device threads. A slot with index -1 means none was free within
    // wait: data points at nothing and the transfer must go to a spill buffer.
    Slot acquire(std::chrono::milliseconds wait);
    void release(const Slot& slot);
    // Hands a filled slot to UsbRxThread (which releases it).
    void queue(const Slot& slot, int device, int endpoint_index, int length);
    void countSpilled() { spilled_.fetch_add(1, std::memory_order_relaxed); }

    void setVerbose(bool verbose) { verbose_.store(verbose); }
    // Any thread: the tap that receives the raw stream frames of every joined
    // block (null: none). The tap must outlive its time here.
    void setRawAudioTap(RawAudioTap* tap) { raw_tap_.store(tap, std::memory_order_release); }

    ReceiveStats stats() const;
    BlockStatistics blockStatistics() const;
    void clearBlockStatistics();
    // Joins that stopped because a packet did not carry the expected block.
    bool waitingForData() const { return consumer_waiting_.load(); }

private:
    struct QueueEntry {
        int slot = -1;
        uint32_t epoch = 0;
        int length = 0;
        uint8_t device = 0;
        uint8_t endpoint_index = 0;
    };
    class RingSink;

    void rxLoop();
    bool takeEntry(QueueEntry& entry);
    void walkEntry(const QueueEntry& entry, int& good_transfers);
    void runJoin();
    void resetOnRxThread();
    void publishStats();
    void noteBlockStatistics(const uint8_t* transfer, int length);

    array::SampleRing& ring_;
    TelemetryStore* telemetry_;
    ReceiveReports* reports_;

    // Fixed at create().
    array::DeviceFamily family_ = array::DeviceFamily::Channels16;
    int streams_ = 0;
    platform::AlignedArray<uint8_t> transfers_;
    bool allocated_ = false;

    // Free slots, guarded by slot_lock_.
    std::mutex slot_lock_;
    std::condition_variable slot_freed_;
    int free_slots_[kTransferSlots] = {};
    int free_count_ = 0;

    // Queue, guarded by queue_lock_.
    std::mutex queue_lock_;
    QueueEntry queue_[kTransferSlots] = {};
    int queue_read_ = 0;
    int queue_count_ = 0;
    platform::AutoResetEvent data_;

    // UsbRxThread only.
    ReorderJoin join_;
    uint16_t last_fault_flags_ = 0;
    uint64_t transfers_walked_ = 0;
    uint64_t bad_transfers_ = 0;
    uint64_t untrusted_packets_ = 0;
    uint64_t stale_transfers_ = 0;
    uint64_t ring_dropped_blocks_ = 0;
    uint64_t blocks_appended_ = 0;

    std::atomic<uint32_t> epoch_{0};
    std::atomic<uint32_t> reset_requested_{0};
    std::atomic<uint32_t> reset_done_{0};
    platform::AutoResetEvent reset_confirmed_; // set by UsbRxThread after each reset
    std::atomic<bool> stop_{false};
    std::atomic<bool> thread_running_{false};
    std::atomic<bool> consumer_waiting_{false};
    std::atomic<bool> verbose_{false};
    std::atomic<RawAudioTap*> raw_tap_{nullptr};
    std::atomic<uint64_t> spilled_{0};
    platform::NamedThread thread_;

    mutable std::mutex stats_lock_; // the published statistics and block statistics
    ReceiveStats published_;
    BlockStatistics block_stats_;
};

} // namespace sonavirex::device
