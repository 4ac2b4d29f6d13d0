#pragma once

#include "array/ring/sample_ring.h"
#include "platform/aligned_memory.h"
#include "platform/auto_reset_event.h"
#include "storage/record/playback_pacer.h"
#include "storage/record/record_events.h"
#include "storage/record/record_installation.h"
#include "storage/record/record_stream.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace sonavirex::storage {

// Plays a ".SXA" record (loose, or the audio member of a project container
// given by offset and size): validates and installs its header, seeks by
// time, and reads packet-set blocks that unpack into the same interleaved
// frames the live path produces. The playback thread (ReadAudioThread, or
// ReadAudioThread_SX64 for the 32-channel packing) calls playbackStep() in a
// loop and does the waiting the step asks for:
//
//   reader.startPlayback(engine_step_samples);
//   while (!stop) {
//       switch (reader.playbackStep(ring)) {
//       case Action::Read: break;
//       case Action::Sleep: sleep 5 ms; break;
//       case Action::Paused: sleep 10 ms; break;
//       case Action::WaitForRoom: reader.readerEvent().waitFor(...); break;
//       }
//   }
//
// The owner thread pauses (pause() returns once the thread acknowledged),
// seeks only while paused, and resumes. A reader that ended up at the end
// pauses and reports endOfRecord once.
class CAudioRecordReader {
public:
    using Action = PlaybackPacer::Action;

    explicit CAudioRecordReader(RecordEvents& events,
                                const platform::TickSource& clock = platform::steadyTickSource());

    // Opens the stream at [offset, offset + size) of path (size 0: the whole
    // file from offset), validates the header, installs it into settings and
    // positions on the first frame, paused. False with error() set: 1, 8, 9
    // or 11 (see RecordStream); a record without a single whole frame is
    // refused with 11. keepBaseDistance: settings keep their base distance.
    bool open(const std::string& path, uint64_t offset, uint64_t size, RecordSettings& settings,
              bool keepBaseDistance);
    void close();
    bool isOpen() const { return stream_.isOpen(); }

    // Raw bytes from the position, never past the stream end (0 there).
    int64_t read(void* buffer, size_t bytes) { return stream_.read(buffer, bytes); }

    // One playback block: up to one packet set of whole frames, unpacked
    // into dst (room for blockSamples()). Returns the samples written
    // (frames x channels); 0 at the end.
    size_t readPlaybackBlock(int32_t* dst);
    size_t blockSamples() const;
    int framesPerBlock() const;

    // frame = floor(max(t, 0) x rate), at most the end of the stream.
    bool seekSeconds(double t);
    // Steps back so the engine's analysis frame can be refilled and pushes
    // those samples into ring: N = channels x frameLength - stepSamples.
    bool seekWithPreroll(int frameLength, uint32_t stepSamples, array::SampleRing& ring);

    // Playback thread.
    void startPlayback(uint32_t engineStepSamples);
    Action playbackStep(array::SampleRing& ring);
    platform::AutoResetEvent& readerEvent() { return reader_event_; }

    // Owner thread.
    void resume(int steps = 0);
    // Requests a pause and waits (10 ms steps, bounded, logged) until the
    // playback thread acknowledged it.
    bool pause(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
    void setTimeScale(double scale) { pacer_.setTimeScale(scale); }
    PlaybackPacer& pacer() { return pacer_; }

    struct Position {
        double seconds = 0.0;
        uint64_t frames = 0;
    };
    Position position() const;
    // No whole frame is left to read.
    bool atEnd() const;
    // position x 2^27 / stream size; 2^27 at the end.
    uint32_t progress() const;

    double duration() const { return duration_s_; }
    bool configurationChanged() const { return installation_.configurationChanged; }
    bool baseDistanceChanged() const { return installation_.baseDistanceChanged; }
    int error() const { return stream_.error(); }
    const RecordStream& stream() const { return stream_; }
    const RecordHeaderInfo& header() const { return stream_.header(); }

private:
    RecordEvents& events_;
    PlaybackPacer pacer_;
    RecordStream stream_;
    RecordInstallation installation_;
    double duration_s_ = 0.0;
    platform::AlignedArray<uint8_t> block_bytes_;
    platform::AlignedArray<int32_t> block_samples_;
    platform::AutoResetEvent reader_event_;
};

} // namespace sonavirex::storage
