#pragma once

// Where a capture thread takes 32-bit mono PCM from: a sound-server record
// stream (a microphone, or the monitor of an output), or a stand-in in
// tests. read() never waits; the data event says when there is more.

#include "platform/auto_reset_event.h"

#include <cstdint>
#include <string>

namespace sonavirex::audio {

class PcmSource {
public:
    virtual ~PcmSource() = default;

    // device: the unique name, "" for the server's default input. block:
    // the samples the caller takes at a time (the server's fragment).
    virtual bool open(const std::string& device, int rate_hz, int block_samples,
                      platform::AutoResetEvent* data) = 0;
    // Up to count samples that have arrived; 0 when none.
    virtual int read(int32_t* out, int count) = 0;
    virtual bool alive() = 0;
    virtual void close() = 0;
    virtual std::string lastError() const = 0;
    virtual std::string openedDevice() const = 0;
};

} // namespace sonavirex::audio
