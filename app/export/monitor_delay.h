#pragma once

// The sound path's delay as the screen recorder hears it: from the moment
// the program hands a sample to its listening output to where the export
// places that sample after it came back through the output's monitor. The
// server does not report all of it, so it is measured once with clicks
// handed to a running output, timed the same way the export times its
// sound; the export then places its sound earlier by the measured delay.

#include "audio/output/pcm_ring.h"

#include <string>

namespace sonavirex::app {

// Clock time of the first of n monitor samples, the first ones read, at
// now_s from a monitor that reports latency_s: they were played before
// they arrived, by their own length and the server's buffers.
double monitorOrigin(double now_s, int n, int rate_hz, double latency_s);

struct SoundDelay {
    bool ok = false;
    double delay_s = 0.0;
    std::string error;
};

// output: the ring a running listening player plays on sink ("" the
// default output); this thread is its only writer meanwhile. Hands it
// silence and three clicks a second apart, captures the sink's monitor, and
// returns the middle of the three delays once three agree within 15 ms
// (at most four rounds of about 4 s). The clicks are heard.
SoundDelay measureSoundDelay(audio::PcmRing& output, const std::string& sink);

// The same through a listening player of its own on sink, started and run
// for a few seconds first (as the program's output runs long before an
// export). Bounded: about 20 s.
SoundDelay measureSoundDelayOnNewOutput(const std::string& sink);

} // namespace sonavirex::app
