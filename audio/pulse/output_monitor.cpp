/*
 * Records an output's monitor source through the capture thread into the ring. start() always
 * stops any earlier capture and asks the ring to empty before connecting, so a new run does not
 * begin with the previous run's samples.
 */
#include "audio/pulse/output_monitor.h"

namespace sonavirex::audio {

OutputMonitor::OutputMonitor() : capture_("OutputMonitor", source_, ring_) {}

OutputMonitor::~OutputMonitor() {
    stop();
}

std::string OutputMonitor::monitorSourceName(const std::string& sink) {
    // An empty sink name gives the default monitor; otherwise the server's NAME.monitor form, so
    // "speakers" becomes "speakers.monitor".
    return sink.empty() ? std::string(kDefaultMonitor) : sink + ".monitor";
}

bool OutputMonitor::start(const std::string& sink, int rate_hz, std::string& error) {
    stop();
    ring_.requestEmpty();
    if (!client_.connected() && !client_.connect()) {
        error = "no sound server to record the output from";
        return false;
    }
    if (!capture_.start(monitorSourceName(sink), rate_hz)) {
        error = "the output's monitor " + monitorSourceName(sink) + " cannot be recorded";
        return false;
    }
    rate_hz_ = rate_hz;
    started_ = true;
    return true;
}

void OutputMonitor::stop() {
    if (started_) {
        capture_.stop();
        capture_.stopWithin();
        started_ = false;
    }
}

} // namespace sonavirex::audio
