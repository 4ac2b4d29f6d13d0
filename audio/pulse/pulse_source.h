#pragma once

// A PcmSource on a sound-server record stream (32-bit mono): an input
// device, or "<output>.monitor" / "@DEFAULT_MONITOR@" for what an output
// plays.

#include "audio/capture/pcm_source.h"
#include "audio/pulse/pulse_client.h"

#include <atomic>
#include <mutex>

struct pa_stream;

namespace sonavirex::audio {

// The record name of what the server's default output plays.
inline constexpr const char* kDefaultMonitor = "@DEFAULT_MONITOR@";

class PulseSource final : public PcmSource {
public:
    explicit PulseSource(PulseClient& client) : client_(client) {}
    ~PulseSource() override { close(); }

    bool open(const std::string& device, int rate_hz, int block_samples,
              platform::AutoResetEvent* data) override;
    int read(int32_t* out, int count) override;
    bool alive() override;
    void close() override;
    std::string lastError() const override;
    std::string openedDevice() const override;
    // How long ago the newest sample was taken by the server (what waits in
    // the server's and the stream's buffers), in microseconds; -1 while
    // the server has not said.
    int64_t latencyMicroseconds();

private:
    static void wakeThunk(pa_stream* stream, size_t bytes, void* self);
    static void stateThunk(pa_stream* stream, void* self);

    PulseClient& client_;
    std::atomic<pa_stream*> stream_{nullptr}; // capture thread, under the loop's lock
    std::atomic<platform::AutoResetEvent*> data_{nullptr};
    size_t offset_ = 0; // bytes of the current fragment already taken
    mutable std::mutex text_lock_;
    std::string error_;  // guarded by text_lock_
    std::string opened_; // guarded by text_lock_
};

} // namespace sonavirex::audio
