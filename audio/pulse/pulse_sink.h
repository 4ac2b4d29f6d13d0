#pragma once

// A PcmSink on a sound-server playback stream (16-bit mono). The server
// holds at most two buffers (its target length), asks for more one buffer
// at a time, and starts, or restarts after an underrun, once one buffer
// has arrived.

#include "audio/output/pcm_sink.h"
#include "audio/pulse/pulse_client.h"

#include <atomic>
#include <mutex>

struct pa_stream;

namespace sonavirex::audio {

class PulseSink final : public PcmSink {
public:
    explicit PulseSink(PulseClient& client) : client_(client) {}
    ~PulseSink() override { close(); }

    bool open(const std::string& device, int rate_hz, int buffer_bytes,
              platform::AutoResetEvent* done) override;
    int queuedBuffers() override;
    bool write(const int16_t* samples, int count) override;
    void reset() override;
    bool alive() override;
    void close() override;
    std::string lastError() const override;
    std::string openedDevice() const override;

private:
    static void wakeThunk(pa_stream* stream, size_t bytes, void* self);
    static void stateThunk(pa_stream* stream, void* self);
    static void movedThunk(pa_stream* stream, void* self);

    PulseClient& client_;
    // Made and dropped on the player's thread under the loop's lock; reset()
    // may come from another thread.
    std::atomic<pa_stream*> stream_{nullptr};
    std::atomic<platform::AutoResetEvent*> done_{nullptr};
    int buffer_bytes_ = 0;
    int target_bytes_ = 0;
    mutable std::mutex text_lock_;
    std::string error_;  // guarded by text_lock_
    std::string opened_; // guarded by text_lock_
};

} // namespace sonavirex::audio
