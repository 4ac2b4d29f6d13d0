/*
 * Checks a raw audio record against the emulated array's counter pattern. The header must pass its
 * own check and its checksum; the file is then read in chunks of kChunkFrames whole frames,
 * unpacked to one int32 per channel, and each sample's upper 24 bits are compared with
 * counterWireValue for the expected frame number and that channel. The expected number is taken
 * from the first checked frame and then advances by one per frame, wrapping at 2^18, so the check
 * needs no knowledge of where the recording started. The first mismatch ends the check with a
 * message naming frame and channel.
 */
#include "tools/cli/counter_record_check.h"

#include "array/unpack/packet_set_unpacker.h"
#include "device/emulator/counter_pattern.h"
#include "storage/record/record_header.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace sonavirex::cli {
namespace {

// The frame number is 18 bits, so it wraps from 262143 (0x3FFFF) back to 0.
constexpr uint32_t kCounterMask = 0x3FFFF; // the pattern's frame field
constexpr size_t kChunkFrames = 4096;

} // namespace

CounterRecordCheck checkCounterRecord(const std::string& path, bool allow_gaps) {
    CounterRecordCheck check;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> header(storage::kRecordHeaderBytes);
    if (!in.read(reinterpret_cast<char*>(header.data()), std::streamsize(header.size()))) {
        check.problem = "shorter than its header";
        return check;
    }
    const storage::RecordHeaderInfo info = storage::decodeRecordHeader(header.data());
    if (const char* problem = storage::recordHeaderProblem(info)) {
        check.problem = std::string("header: ") + problem;
        return check;
    }
    if (storage::recordHeaderChecksum(header.data()) != info.checksum) {
        check.problem = "header checksum";
        return check;
    }
    const int channels = static_cast<int>(info.channels);
    const int per_stream = storage::channelsPerStreamFrame(info.widePacking());
    const auto family =
        info.widePacking() ? array::DeviceFamily::Channels64 : array::DeviceFamily::Channels16;
    const size_t frame_bytes = info.frameSize;
    // Both buffers are sized for one chunk and reused for the whole file.
    std::vector<uint8_t> raw(kChunkFrames * frame_bytes);
    std::vector<int32_t> samples(kChunkFrames * size_t(channels));
    bool first = true;
    uint32_t expected = 0;
    for (;;) {
        in.read(reinterpret_cast<char*>(raw.data()), std::streamsize(raw.size()));
        // For example, a final read of 10000 bytes with 3000-byte frames checks 3 frames and drops
        // the 1000 leftover bytes.
        const size_t frames = size_t(in.gcount()) / frame_bytes; // a torn last frame is left out
        if (frames == 0) {
            break;
        }
        // Takes the count of stream frames, not record frames: with 64 channels and 16 per stream
        // frame, each record frame is 4 stream frames.
        array::unpackStreamFrames(family, raw.data(), frames * size_t(channels / per_stream),
                                  samples.data());
        for (size_t f = 0; f < frames; ++f) {
            const int32_t* frame = samples.data() + f * size_t(channels);
            const auto zeroStream = [&](int c) {
                // Rounds c down to the start of its stream: with 16 per stream, channel 21 tests
                // channels 16 to 31.
                const int from = c / per_stream * per_stream;
                return std::all_of(frame + from, frame + from + per_stream,
                                   [](int32_t v) { return v == 0; });
            };
            if (first) {
                int c = 0;
                // With allow_gaps, leading frames whose streams are all zero are counted as gaps
                // and do not set the expected number; the first non-zero stream supplies it.
                // Without allow_gaps, channel 0 always supplies it.
                while (allow_gaps && c < channels && zeroStream(c)) {
                    c += per_stream;
                }
                if (c == channels) {
                    ++check.frames; // zeros before the first counted frame
                    ++check.gap_frames;
                    continue;
                }
                // The counter field sits above the low 8 bits of each sample; the mask keeps its
                // 18-bit frame part.
                expected = static_cast<uint32_t>(frame[c] >> 8) & kCounterMask;
                first = false;
            }
            bool gap = false;
            for (int c = 0; c < channels; ++c) {
                if (allow_gaps && c % per_stream == 0 && zeroStream(c)) {
                    gap = true;
                    // Together with the loop's ++c this jumps to the first channel of the next
                    // stream, skipping the zero stream's other channels.
                    c += per_stream - 1;
                    continue;
                }
                if ((frame[c] >> 8) != device::counterWireValue(expected, c)) {
                    // A stream of zeros is the receive path's fill for lost
                    // packets: said apart from data out of place.
                    const int first = c / per_stream * per_stream;
                    const bool zeros = std::all_of(frame + first, frame + first + per_stream,
                                                   [](int32_t v) { return v == 0; });
                    // Which frame and channel the sample names instead, so a
                    // jump (frames lost without their place kept) tells its length.
                    const auto bits = static_cast<uint32_t>(frame[c] >> 8) & 0xFFFFFF;
                    check.problem =
                        "frame " + std::to_string(check.frames) + " channel " + std::to_string(c) +
                        " breaks the counter" +
                        (zeros ? " (a stream of zeros: packets lost before the recording)"
                               : " (it holds channel " + std::to_string((bits >> 18) & 63) +
                                     ", frame " + std::to_string(bits & kCounterMask) +
                                     " where frame " + std::to_string(expected) + " belongs)");
                    return check;
                }
            }
            expected = (expected + 1) & kCounterMask;
            ++check.frames;
            check.gap_frames += gap ? 1 : 0;
        }
        // A chunk shorter than kChunkFrames means the end of the file was reached.
        if (frames < kChunkFrames) {
            break;
        }
    }
    // A record without one whole frame is not ok, even though no sample broke the pattern.
    check.ok = check.frames > 0;
    if (!check.ok) {
        check.problem = "no whole frame";
    }
    return check;
}

} // namespace sonavirex::cli
