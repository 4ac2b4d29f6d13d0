#pragma once

// Where the player sends 16-bit mono PCM: a sound server's playback stream,
// or a stand-in in tests. The sink copies what it is given, so the caller's
// buffer is free again when write() returns. Calls come from the player's
// thread, except reset() which the controlling thread may also call.

#include "platform/auto_reset_event.h"

#include <cstdint>
#include <string>

namespace sonavirex::audio {

class PcmSink {
public:
    virtual ~PcmSink() = default;

    // device: the unique device name, empty for the server's default. done
    // is set whenever the device has finished with data (room for more) and
    // when the stream fails. False (reason in lastError()) when it cannot open.
    virtual bool open(const std::string& device, int rate_hz, int buffer_bytes,
                      platform::AutoResetEvent* done) = 0;
    // Buffers handed over that the device has not played yet (rounded up).
    virtual int queuedBuffers() = 0;
    virtual bool write(const int16_t* samples, int count) = 0;
    // Drops what is queued.
    virtual void reset() = 0;
    // False once the stream or the server behind it went away.
    virtual bool alive() = 0;
    virtual void close() = 0;
    virtual std::string lastError() const = 0;
    // The device actually opened ("" before open).
    virtual std::string openedDevice() const = 0;
};

} // namespace sonavirex::audio
