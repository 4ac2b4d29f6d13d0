// Any sequence of packets (stream, block) into the reorder join, with joins
// in between: blocks come out strictly one after the other between
// re-alignments, the pool never runs dry, and nothing is read out of bounds.
#include "device/protocol/protocol_constants.h"
#include "device/receive/reorder_join.h"

#include <cstddef>
#include <cstdint>

namespace {

using namespace sonavirex::device;

class CheckingSink final : public JoinedBlockSink {
public:
    void appendBlock(uint32_t block, std::span<const int32_t> samples, const uint8_t*,
                     uint32_t) override {
        if (samples.empty()) {
            __builtin_trap();
        }
        last = block;
        ++blocks;
    }
    uint32_t last = 0;
    uint64_t blocks = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ReorderJoin join;
    static bool installed = false;
    if (!installed) {
        ReorderJoinLimits limits;
        limits.overflow_entries = 512;
        limits.grace_blocks = 8;
        installed = join.install(sonavirex::array::DeviceFamily::Channels16, 4, limits);
    }
    join.reset();
    static uint8_t payload[kAudioPayloadBytes] = {};
    CheckingSink sink;
    uint32_t block = size > 4 ? data[0] | (data[1] << 8) | (data[2] << 16) | (data[3] << 24) : 0;
    for (size_t i = 4; i + 2 <= size; i += 2) {
        const uint8_t stream = data[i] & 7; // 4..7 do not exist
        block += static_cast<uint32_t>(static_cast<int8_t>(data[i + 1]));
        join.insert(stream, block, payload);
        if ((data[i] & 0x80) != 0) {
            const bool was_aligned = join.aligned();
            const uint32_t expected = join.nextBlock();
            const uint64_t before = sink.blocks;
            join.join(sink);
            if (was_aligned && sink.blocks > before &&
                sink.last - expected != sink.blocks - before - 1 && join.stats().resyncs == 0) {
                __builtin_trap();
            }
        }
    }
    join.join(sink);
    if (join.waitingPackets() > 512) {
        __builtin_trap();
    }
    return 0;
}
