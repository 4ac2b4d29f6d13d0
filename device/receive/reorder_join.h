#pragma once

// Puts the audio packets of all streams back in block order and joins the
// packets of one block into a packet set. Payloads are copied into a pool
// allocated at install, so a transfer buffer is free again as soon as it has
// been walked. Block numbers are 32-bit on the wire and wrap; they are
// extended to 64 bits against the block the join expects next (or, before
// the stream is aligned, against the last packet taken), so ordering holds
// across the wrap.
//
// Packets are refused when they arrive: a stream the array does not have, a
// block already joined (stale), a block already held (duplicate), a block
// absurdly far ahead. A block that stays incomplete after every stream it
// lacks has delivered a packet grace_blocks blocks further on is joined with
// zeros for those streams and counted as a gap: a lost packet costs one block
// of silence on one stream, not the stream. A stream that is merely behind
// (its transfer not read yet) is waited for; a stream that sends nothing at
// all ends in the overflow limit, the last resort.
//
// Threading: one owner thread (UsbRxThread); not shared.

#include "array/layouts/array_layouts.h"
#include "array/unpack/packet_set_unpacker.h"
#include "platform/aligned_memory.h"

#include <cstdint>
#include <span>

namespace sonavirex::device {

// Receives each joined block. missing_streams: bit s set when stream s was
// filled with zeros. first_payload: stream 0's payload, null when missing.
class JoinedBlockSink {
public:
    virtual ~JoinedBlockSink() = default;
    virtual void appendBlock(uint32_t block, std::span<const int32_t> samples,
                             const uint8_t* first_payload, uint32_t missing_streams) = 0;
    // Where block `block`'s raw stream frames go as well (null: nowhere);
    // when not null, rawDone() follows the block's appendBlock().
    virtual uint8_t* rawTarget(uint32_t /*block*/, size_t /*bytes*/) { return nullptr; }
    virtual void rawDone() {}
};

struct ReorderJoinLimits {
    uint32_t overflow_entries = 11264; // 0x2C00: waiting packets that clear the list
    int grace_blocks = 64;             // a missing stream must be this far on before a fill
    int max_fill_blocks = 256;         // a larger jump re-aligns instead of filling
    uint32_t first_block = 4;          // blocks 0..3 of a fresh start are dropped
};

// Counters since install or the last reset of the statistics.
struct ReorderJoinStats {
    uint64_t packets_taken = 0;
    uint64_t early_packets = 0; // blocks 0..3 before alignment
    uint64_t stale_packets = 0; // at or behind a block already joined
    uint64_t duplicate_packets = 0;
    uint64_t bad_stream_packets = 0;
    uint64_t out_of_range_packets = 0; // far ahead of the expected block
    uint64_t pool_full_packets = 0;
    uint64_t discarded_unaligned = 0; // dropped while aligning
    uint64_t blocks_joined = 0;
    uint64_t blocks_filled = 0;  // joined with at least one stream of zeros
    uint64_t packets_filled = 0; // stream payloads replaced by zeros
    uint64_t alignments = 0;
    uint64_t realignments_off_first = 0; // 64-channel family aligned off block 4
    uint64_t resyncs = 0;                // jumps too large to fill: aligned again
    uint64_t overflows = 0;              // list cleared at the overflow limit
};

struct JoinPass {
    int blocks = 0;         // blocks handed to the sink
    int filled_blocks = 0;  // of which joined with zeros
    int filled_packets = 0; // missing payloads replaced by zeros
    uint32_t first_filled_block = 0;
    bool overflow = false; // the list was cleared; the stream must restart
};

class ReorderJoin {
public:
    // streams: 2 per device. False when the unpacker or the pool cannot be had.
    bool install(array::DeviceFamily family, int streams, ReorderJoinLimits limits = {});

    enum class Taken { Held, Early, Stale, Duplicate, BadStream, OutOfRange, PoolFull };
    // Copies the 504-byte payload into the pool when the packet is kept.
    Taken insert(uint8_t stream, uint32_t block, const uint8_t* payload);

    // Joins every block it can and hands each to the sink in block order.
    JoinPass join(JoinedBlockSink& sink);

    // Back to "not aligned" with an empty list (statistics stay).
    void reset();

    bool aligned() const { return aligned_; }
    // The block the join waits for; meaningful only while aligned.
    uint32_t nextBlock() const { return static_cast<uint32_t>(next_); }
    size_t waitingPackets() const { return count_; }
    int streams() const { return streams_; }
    size_t blockSamples() const { return unpacker_.blockSamples(); }
    const ReorderJoinStats& stats() const { return stats_; }

private:
    struct Entry {
        int64_t block = 0; // extended block number
        uint32_t stream = 0;
        uint32_t pool_slot = 0;
    };

    Entry& at(size_t i) { return entries_[head_ + i]; }
    int64_t extend(uint32_t block) const;
    size_t lowerBound(int64_t block, uint32_t stream);
    void removeFront(size_t n);
    void clearList();
    bool align();
    bool movedOn(size_t present) const;
    void emit(JoinedBlockSink& sink, size_t present, JoinPass& pass);

    array::DeviceFamily family_ = array::DeviceFamily::Channels16;
    int streams_ = 0;
    ReorderJoinLimits limits_;
    array::PacketSetUnpacker unpacker_;

    // Sorted by (block, stream): entries_[head_ .. head_ + count_).
    platform::AlignedArray<Entry> entries_;
    size_t head_ = 0;
    size_t count_ = 0;
    platform::AlignedArray<uint8_t> pool_;
    platform::AlignedArray<uint32_t> free_slots_;
    size_t free_count_ = 0;
    platform::AlignedArray<uint8_t> zeros_;

    bool aligned_ = false;
    int64_t next_ = 0;      // valid while aligned_
    int64_t reference_ = 0; // extension reference while not aligned
    bool has_reference_ = false;
    // Newest block taken per stream (extended); valid where has_newest_ is set.
    int64_t newest_[16] = {};
    uint32_t has_newest_ = 0;
    ReorderJoinStats stats_;
};

} // namespace sonavirex::device
