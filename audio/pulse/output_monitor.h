#pragma once

// What an output plays, captured again: a record stream on the monitor
// source of a sink (the sound server's "NAME.monitor", or the default
// sink's monitor), through a capture thread into a ring. The exports take
// their sound from here, so the video carries exactly what was heard.

#include "audio/capture/pcm_capture.h"
#include "audio/output/pcm_ring.h"
#include "audio/pulse/pulse_client.h"
#include "audio/pulse/pulse_source.h"

#include <string>

namespace sonavirex::audio {

class OutputMonitor {
public:
    OutputMonitor();
    ~OutputMonitor();

    // The monitor source of sink ("" : the default output's).
    static std::string monitorSourceName(const std::string& sink);

    // Starts capturing at rate_hz; false with the reason.
    bool start(const std::string& sink, int rate_hz, std::string& error);
    // Ends the capture (bounded); idempotent.
    void stop();
    bool capturing() const { return capture_.capturing(); }
    int rate() const { return rate_hz_; }
    PcmRing& ring() { return ring_; }
    std::string openedDevice() const { return capture_.openedDevice(); }
    // How old the newest captured sample is when it is read, in seconds (0
    // while unknown): the server's buffers between playing and capturing.
    double latency_s() {
        const int64_t usec = source_.latencyMicroseconds();
        return usec > 0 ? double(usec) / 1e6 : 0.0;
    }

private:
    PulseClient client_{"Sonavirex export"};
    PulseSource source_{client_};
    PcmRing ring_;
    PcmCapture capture_;
    int rate_hz_ = 0;
    bool started_ = false;
};

} // namespace sonavirex::audio
