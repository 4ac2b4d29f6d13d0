/*
 * Collects audio payloads from several streams, keeps them sorted by block and stream, and joins
 * each block once every stream has delivered it or the missing streams have moved on. insert
 * copies each payload into a slot of a fixed pool and places an entry in a sorted array whose live
 * part runs count_ entries from head_. join first aligns on the first block that all streams
 * share. It then emits blocks in order through the unpacker to the sink, with zeros for lost
 * streams. Block numbers are widened to 64 bits so the order survives the 32-bit wrap.
 */
#include "device/receive/reorder_join.h"

#include "device/protocol/protocol_constants.h"

#include <cstring>

namespace sonavirex::device {
namespace {

// Room for one batch of transfers (9 x 128 packets) on top of the overflow
// limit, so that the limit, not the pool, decides when the list is cleared.
constexpr uint32_t kBatchHeadroom = 2048;

} // namespace

bool ReorderJoin::install(array::DeviceFamily family, int streams, ReorderJoinLimits limits) {
    family_ = family;
    streams_ = streams;
    limits_ = limits;
    if (streams < 1 || limits.grace_blocks < 1 || !unpacker_.install(family, streams)) {
        streams_ = 0;
        return false;
    }
    // Example: an overflow_entries of 4096 gives 6144 slots of 504 bytes each. The entry array is
    // twice the slot count, so removing from the front only moves head_.
    const size_t slots = static_cast<size_t>(limits.overflow_entries) + kBatchHeadroom;
    // A join installed again with the same limits (a reconnect) keeps its
    // storage rather than taking megabytes from the heap anew.
    const auto sized = [](auto& array, size_t count) {
        return array.size() == count || array.allocate(count);
    };
    if (!sized(entries_, 2 * slots) || !sized(pool_, slots * kAudioPayloadBytes) ||
        !sized(free_slots_, slots) || !sized(zeros_, kAudioPayloadBytes)) {
        streams_ = 0;
        return false;
    }
    // The free slots form a stack filled in reverse, so the first slot taken is slot 0.
    for (size_t i = 0; i < slots; ++i) {
        free_slots_[i] = static_cast<uint32_t>(slots - 1 - i);
    }
    free_count_ = slots;
    head_ = 0;
    count_ = 0;
    aligned_ = false;
    has_reference_ = false;
    // One bit per stream, set once newest_ holds a value for it.
    has_newest_ = 0;
    stats_ = {};
    return true;
}

int64_t ReorderJoin::extend(uint32_t block) const {
    // With no reference yet, the raw number is used. After that, the distance is measured from
    // next_ once aligned, or else from the last inserted block.
    const bool has = aligned_ || has_reference_;
    if (!has) {
        return block;
    }
    const int64_t reference = aligned_ ? next_ : reference_;
    // The signed distance on the 32-bit circle: right across the wrap.
    const auto distance = static_cast<int32_t>(block - static_cast<uint32_t>(reference));
    return reference + distance;
}

// Returns the first position whose (block, stream) is not less than the key. An equal key there
// means a duplicate.
size_t ReorderJoin::lowerBound(int64_t block, uint32_t stream) {
    size_t lo = 0;
    size_t hi = count_;
    // Packets mostly arrive in order: check the end first.
    if (count_ != 0) {
        const Entry& last = at(count_ - 1);
        if (last.block < block || (last.block == block && last.stream < stream)) {
            return count_;
        }
    }
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const Entry& e = at(mid);
        if (e.block < block || (e.block == block && e.stream < stream)) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

ReorderJoin::Taken ReorderJoin::insert(uint8_t stream, uint32_t block, const uint8_t* payload) {
    if (streams_ == 0 || stream >= streams_) {
        ++stats_.bad_stream_packets;
        return Taken::BadStream;
    }
    const int64_t extended = extend(block);
    if (!aligned_) {
        // Before alignment only the raw block is compared with first_block. After alignment, a
        // block below next_ has already been joined or filled, and one more than overflow_entries
        // ahead is refused.
        if (block < limits_.first_block) {
            ++stats_.early_packets;
            return Taken::Early;
        }
    } else {
        const int64_t ahead = extended - next_;
        if (ahead < 0) {
            ++stats_.stale_packets;
            return Taken::Stale;
        }
        if (ahead > static_cast<int64_t>(limits_.overflow_entries)) {
            ++stats_.out_of_range_packets;
            return Taken::OutOfRange;
        }
    }
    const size_t position = lowerBound(extended, stream);
    if (position < count_ && at(position).block == extended && at(position).stream == stream) {
        ++stats_.duplicate_packets;
        return Taken::Duplicate;
    }
    if (free_count_ == 0) {
        ++stats_.pool_full_packets;
        return Taken::PoolFull;
    }
    const uint32_t slot = free_slots_[--free_count_];
    std::memcpy(pool_.data() + static_cast<size_t>(slot) * kAudioPayloadBytes, payload,
                kAudioPayloadBytes);
    // The live entries reached the array's end, so they slide to the front. count_ stays below the
    // pool size, which is half the array, so the insert then fits.
    if (head_ + count_ == entries_.size()) {
        std::memmove(entries_.data(), entries_.data() + head_, count_ * sizeof(Entry));
        head_ = 0;
    }
    Entry* base = entries_.data() + head_;
    // Opens the sorted position. An in-order packet lands at the end and moves nothing.
    std::memmove(base + position + 1, base + position, (count_ - position) * sizeof(Entry));
    base[position] = {extended, stream, slot};
    ++count_;
    // Until alignment, each inserted block becomes the reference for widening the next one, so a
    // wrap is followed packet by packet.
    if (!aligned_) {
        reference_ = extended;
        has_reference_ = true;
    }
    // movedOn uses each stream's highest block to judge whether that stream has gone past the
    // grace.
    if ((has_newest_ & (1u << stream)) == 0 || newest_[stream] < extended) {
        newest_[stream] = extended;
        has_newest_ |= 1u << stream;
    }
    ++stats_.packets_taken;
    return Taken::Held;
}

void ReorderJoin::removeFront(size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // Returns the pool slots of the front n entries to the free stack.
        free_slots_[free_count_++] = at(i).pool_slot;
    }
    head_ += n;
    count_ -= n;
    // An empty list restarts at index 0, which delays the compaction in insert.
    if (count_ == 0) {
        head_ = 0;
    }
}

void ReorderJoin::clearList() {
    removeFront(count_);
}

void ReorderJoin::reset() {
    clearList();
    aligned_ = false;
    has_reference_ = false;
    has_newest_ = 0;
}

// True when every stream absent from block next_ has a newest block at least grace_blocks past it.
// A stream that never delivered anything keeps the block waiting. Example: with grace 3 and next_
// 100, a newest of 102 waits, while 103 lets the block be filled.
bool ReorderJoin::movedOn(size_t present) const {
    uint32_t missing = (1u << streams_) - 1u;
    for (size_t i = 0; i < present; ++i) {
        missing &= ~(1u << entries_[head_ + i].stream);
    }
    for (int s = 0; s < streams_; ++s) {
        if ((missing & (1u << s)) != 0 &&
            ((has_newest_ & (1u << s)) == 0 || newest_[s] - next_ < limits_.grace_blocks)) {
            return false;
        }
    }
    return true;
}

bool ReorderJoin::align() {
    const auto streams = static_cast<size_t>(streams_);
    size_t i = 0;
    // Walks groups of equal block from the front. The first group that holds every stream becomes
    // next_, and everything before it is dropped as unaligned.
    while (i + streams <= count_) {
        const int64_t block = at(i).block;
        size_t j = i;
        while (j < count_ && at(j).block == block) {
            ++j;
        }
        if (j - i == streams) { // duplicates never get in: every stream is here
            stats_.discarded_unaligned += i;
            removeFront(i);
            next_ = block;
            aligned_ = true;
            ++stats_.alignments;
            if (family_ == array::DeviceFamily::Channels64 &&
                static_cast<uint32_t>(block) != limits_.first_block) {
                ++stats_.realignments_off_first;
            }
            // What sits absurdly far ahead would only count towards the gap
            // rule; it cannot belong to this stream.
            while (count_ != 0 &&
                   at(count_ - 1).block - next_ > static_cast<int64_t>(limits_.overflow_entries)) {
                free_slots_[free_count_++] = at(count_ - 1).pool_slot;
                --count_;
                ++stats_.out_of_range_packets;
            }
            return true;
        }
        i = j;
    }
    return false;
}

void ReorderJoin::emit(JoinedBlockSink& sink, size_t present, JoinPass& pass) {
    const uint8_t* payloads[16];
    for (int s = 0; s < streams_; ++s) {
        payloads[s] = zeros_.data();
    }
    // Each stream present clears its bit. The remaining bits mark the streams that zeros_ stands
    // in for.
    uint32_t missing = streams_ >= 32 ? ~0u : (1u << streams_) - 1u;
    for (size_t i = 0; i < present; ++i) {
        const Entry& e = at(i);
        payloads[e.stream] = pool_.data() + static_cast<size_t>(e.pool_slot) * kAudioPayloadBytes;
        missing &= ~(1u << e.stream);
    }
    const auto block = static_cast<uint32_t>(next_);
    // rawDone is called only when rawTarget gave a target.
    uint8_t* raw = sink.rawTarget(block, unpacker_.rawBytes());
    const std::span<const int32_t> samples = unpacker_.unpack(payloads, raw);
    // Stream 0's payload is passed on only when it really arrived, never the zero block.
    sink.appendBlock(block, samples, (missing & 1u) != 0 ? nullptr : payloads[0], missing);
    if (raw != nullptr) {
        sink.rawDone();
    }
    if (missing != 0) {
        // The present entries are distinct streams, because duplicates are refused, so the
        // difference is the number of streams filled.
        const int filled = streams_ - static_cast<int>(present);
        if (pass.filled_blocks == 0) {
            pass.first_filled_block = block;
        }
        ++pass.filled_blocks;
        pass.filled_packets += filled;
        ++stats_.blocks_filled;
        stats_.packets_filled += static_cast<uint64_t>(filled);
    }
    ++pass.blocks;
    ++stats_.blocks_joined;
    removeFront(present);
    ++next_;
}

JoinPass ReorderJoin::join(JoinedBlockSink& sink) {
    JoinPass pass;
    while (streams_ != 0) {
        if (!aligned_ && !align()) {
            break;
        }
        if (count_ == 0) {
            break;
        }
        size_t present = 0;
        while (present < count_ && at(present).block == next_) {
            ++present;
        }
        // Complete block: emit it and move on to next_ + 1.
        if (present == static_cast<size_t>(streams_)) {
            emit(sink, present, pass);
            continue;
        }
        // Incomplete: wait while a missing stream may still bring it (it is
        // behind, or its packets come out of order within the grace).
        if (!movedOn(present)) {
            break;
        }
        // Example: max_fill_blocks 50, next_ 1000, and the front entry at 5000. reference_ becomes
        // 5000 and alignment runs again, instead of 4000 blocks being filled.
        if (present == 0 && at(0).block - next_ > limits_.max_fill_blocks) {
            // Every stream jumped far ahead: the numbering restarted rather
            // than packets being lost. Align again instead of filling.
            reference_ = at(0).block;
            has_reference_ = true;
            aligned_ = false;
            ++stats_.resyncs;
            continue;
        }
        emit(sink, present, pass);
    }
    // Checked after the pass. If what remains still exceeds overflow_entries, every entry is
    // dropped, alignment starts over, and pass.overflow tells the caller.
    if (count_ > limits_.overflow_entries) {
        clearList();
        aligned_ = false;
        has_reference_ = false;
        has_newest_ = 0;
        ++stats_.overflows;
        pass.overflow = true;
    }
    return pass;
}

} // namespace sonavirex::device
