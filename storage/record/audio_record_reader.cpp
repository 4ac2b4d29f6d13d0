/*
 * Runs the record reader on top of RecordStream and PlaybackPacer. open sizes two buffers to one
 * packet set, installs the header and leaves the pacer paused on the first frame. Every seek moves
 * the stream's byte position and the pacer's frame clock together. playbackStep lets the pacer
 * decide from the ring's fill level, then unpacks one block into the ring. position, atEnd and
 * progress are all worked out from the byte position minus the header.
 */
#include "storage/record/audio_record_reader.h"

#include "array/unpack/packet_set_unpacker.h"
#include "infra/log/diagnostic_log.h"
#include "platform/bounded_wait.h"
#include "storage/record/record_errors.h"
#include "storage/record/record_geometry.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace sonavirex::storage {

CAudioRecordReader::CAudioRecordReader(RecordEvents& events, const platform::TickSource& clock)
    : events_(events), pacer_(clock) {}

bool CAudioRecordReader::open(const std::string& path, uint64_t offset, uint64_t size,
                              RecordSettings& settings, bool keepBaseDistance) {
    // Cleared first, so a failed open does not leave the previous record's installation or
    // duration behind.
    installation_ = {};
    duration_s_ = 0.0;
    if (stream_.open(path, offset, size) != kRecordOk) {
        return false;
    }
    const RecordHeaderInfo& header = stream_.header();
    // A header with no whole frame is refused as an invalid header.
    if (stream_.frameCount() == 0) {
        log("Record '%s' refused: no audio\n", path.c_str());
        stream_.close();
        stream_.setError(kRecordHeaderInvalid);
        return false;
    }
    // block_bytes_ holds one packet set of raw frames, and block_samples_ holds the same frames
    // unpacked to int32, which is frames × channels, the size blockSamples() reports.
    const size_t blockFrames = static_cast<size_t>(framesPerBlock());
    if (!block_bytes_.allocate(blockFrames * header.frameSize) ||
        !block_samples_.allocate(blockFrames * header.channels)) {
        stream_.close();
        stream_.setError(kRecordOpenFailed);
        return false;
    }
    installation_ = installRecordHeader(header, settings, keepBaseDistance);
    // Example: 480000 frames at 48000 Hz give 10.0 s.
    duration_s_ = double(stream_.frameCount()) / header.sampleRate;
    stream_.setPosition(kRecordHeaderBytes);
    pacer_.setClockFrames(0);
    // The reader starts paused at clock 0; playback begins only after resume().
    pacer_.requestPause();
    return true;
}

void CAudioRecordReader::close() {
    stream_.close();
}

int CAudioRecordReader::framesPerBlock() const {
    return framesPerPacketSet(stream_.widePacking());
}

size_t CAudioRecordReader::blockSamples() const {
    return static_cast<size_t>(framesPerBlock()) * static_cast<size_t>(stream_.channels());
}

size_t CAudioRecordReader::readPlaybackBlock(int32_t* dst) {
    const size_t frames =
        stream_.readFrames(block_bytes_.data(), static_cast<size_t>(framesPerBlock()));
    if (frames == 0) {
        return 0;
    }
    const bool wide = stream_.widePacking();
    const array::DeviceFamily family =
        wide ? array::DeviceFamily::Channels64 : array::DeviceFamily::Channels16;
    // The unpacker counts in stream frames, each carrying channelsPerStreamFrame(wide) channels,
    // so each record frame spans channels / that many of them.
    const size_t streamFrames =
        frames * static_cast<size_t>(stream_.channels() / channelsPerStreamFrame(wide));
    array::unpackStreamFrames(family, block_bytes_.data(), streamFrames, dst);
    // Example: 128 frames of 16 channels return 2048 samples.
    return frames * static_cast<size_t>(stream_.channels());
}

bool CAudioRecordReader::seekSeconds(double t) {
    if (!stream_.isOpen()) {
        stream_.setError(kRecordSeekFailed);
        return false;
    }
    // A NaN or infinite t goes to frame 0 and a negative t is clamped to 0. Example: t = 2.5 at
    // 48000 Hz gives frame 120000, and a t past the end lands on frameCount, which is atEnd.
    const double wanted = std::isfinite(t) ? std::max(t, 0.0) * stream_.sampleRate() : 0.0;
    const uint64_t frames = stream_.frameCount();
    const uint64_t frame =
        wanted >= double(frames) ? frames : static_cast<uint64_t>(std::floor(wanted));
    stream_.setPosition(kRecordHeaderBytes + frame * stream_.frameBytes());
    // The pacer's clock must match the new position, or pacing would go on from the old time.
    pacer_.setClockFrames(frame);
    return true;
}

bool CAudioRecordReader::seekWithPreroll(int frameLength, uint32_t stepSamples,
                                         array::SampleRing& ring) {
    if (!stream_.isOpen()) {
        stream_.setError(kRecordSeekFailed);
        return false;
    }
    const int64_t channels = stream_.channels();
    // N is counted in samples. Example: 16 channels, frameLength 4096 and step 1024 give 65536 −
    // 1024 = 64512 samples, so back is 4032 frames. A step that fills the whole frame needs no
    // preroll.
    const int64_t preroll = channels * frameLength - static_cast<int64_t>(stepSamples);
    if (preroll <= 0) {
        return true;
    }
    const uint64_t back = static_cast<uint64_t>(preroll / channels);
    const uint64_t here = position().frames;
    // Near the start the step back stops at frame 0. Whole blocks are pushed until N is reached or
    // the stream ends, so the ring can get more than N samples.
    const uint64_t frame = here > back ? here - back : 0;
    stream_.setPosition(kRecordHeaderBytes + frame * stream_.frameBytes());
    pacer_.setClockFrames(frame);
    int64_t pushed = 0;
    while (pushed < preroll) {
        const size_t samples = readPlaybackBlock(block_samples_.data());
        if (samples == 0) {
            break;
        }
        ring.append(block_samples_.data(), static_cast<uint32_t>(samples));
        // The clock follows each block, so the pacer's time matches where reading stopped.
        pacer_.setClockFrames(position().frames);
        pushed += static_cast<int64_t>(samples);
    }
    return true;
}

void CAudioRecordReader::startPlayback(uint32_t engineStepSamples) {
    pacer_.start(stream_.sampleRate(), clockStepPerBlock(stream_.widePacking()), engineStepSamples);
    pacer_.setClockFrames(position().frames);
}

CAudioRecordReader::Action CAudioRecordReader::playbackStep(array::SampleRing& ring) {
    const Action action = pacer_.next(ring.fillLevel());
    if (action != Action::Read) {
        return action;
    }
    const size_t samples = readPlaybackBlock(block_samples_.data());
    if (samples > 0) {
        ring.append(block_samples_.data(), static_cast<uint32_t>(samples));
        // blockPushed decides when the consumer of the ring is woken.
        if (pacer_.blockPushed(ring.fillLevel())) {
            ring.samplesReady().set();
        }
        return action;
    }
    // An empty read is passed to the pacer, but endOfRecord is raised only when no whole frame is
    // left.
    pacer_.endOfStream();
    if (atEnd()) {
        events_.endOfRecord();
    }
    return action;
}

void CAudioRecordReader::resume(int steps) {
    pacer_.resume(steps, position().seconds);
    // Wakes a playback thread blocked in WaitForRoom so it sees the resume at once.
    reader_event_.set();
}

bool CAudioRecordReader::pause(std::chrono::milliseconds timeout) {
    pacer_.requestPause();
    // The event wakes a thread blocked in WaitForRoom so it can acknowledge. On timeout the wait
    // is reported and false returned.
    reader_event_.set();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pacer_.pauseAcknowledged()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            platform::reportWaitTimeout("playback pause", timeout);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

CAudioRecordReader::Position CAudioRecordReader::position() const {
    Position result;
    const uint64_t at = stream_.position();
    // A position inside the header, or a zero frame size, reads as zero frames and zero seconds.
    if (at < kRecordHeaderBytes || stream_.frameBytes() == 0) {
        return result;
    }
    result.frames = (at - kRecordHeaderBytes) / stream_.frameBytes();
    result.seconds = stream_.sampleRate() > 0 ? double(result.frames) / stream_.sampleRate() : 0.0;
    return result;
}

bool CAudioRecordReader::atEnd() const {
    // Without a stream nothing is at its end.
    if (stream_.streamSize() == 0) {
        return false;
    }
    // The bound is the end of the last whole frame, so a torn trailing frame also counts as the
    // end.
    return stream_.position() >=
           kRecordHeaderBytes + stream_.frameCount() * uint64_t(stream_.frameBytes());
}

uint32_t CAudioRecordReader::progress() const {
    const uint64_t size = stream_.streamSize();
    if (size == 0) {
        return 0;
    }
    if (atEnd()) {
        return 1u << 27; // also with a torn last frame behind the position
    }
    const uint64_t at = std::min(stream_.position(), size);
    // The shift is done in 128 bits so that at × 2^27 cannot overflow for any 64-bit size.
    // Example: at = size / 2 gives 2^26 = 67108864.
    return static_cast<uint32_t>((static_cast<unsigned __int128>(at) << 27) / size);
}

} // namespace sonavirex::storage
