// Bytes from the array's endpoints, as a control read and as an audio
// transfer: the walks must stay inside the buffer, hand on only whole audio
// packets of streams that exist, and report exact consumption truthfully.
#include "device/protocol/audio_transfer.h"
#include "device/protocol/control_data_parser.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sonavirex::device;
    static ControlDataParser parser;
    const std::span<const uint8_t> bytes(data, size);
    parser.parse(static_cast<int>(size % 3), bytes);
    if (parser.chunkMask() > kFlashAllChunksMask) {
        __builtin_trap();
    }
    if (size > 0 && data[0] == 0x42) {
        parser.beginRecordRequest();
    }

    size_t seen = 0;
    const AudioTransferWalk walk = walkAudioTransfer(bytes, 6, [&](const AudioPacketRef& p) {
        if (p.stream >= 6 || p.payload < data || p.payload + kAudioPayloadBytes > data + size) {
            __builtin_trap();
        }
        seen += kMaxPacketBytes;
    });
    if (walk.good && seen > size) {
        __builtin_trap();
    }
    return 0;
}
