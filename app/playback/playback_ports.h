#pragma once

// What the playback transport drives: the audio reader and its playback
// thread, the sample FIFO, the engine and the video decoder. The session
// implements it over the real parts; tests use a recording fake. Every call
// returns at once (the reader's and decoder's own pause handshakes are
// bounded); nothing here waits for the engine.

namespace sonavirex::app {

class PlaybackPorts {
public:
    virtual ~PlaybackPorts() = default;

    virtual bool audioPaused() const = 0;
    virtual double audioPosition_s() const = 0;
    virtual void seekAudio(double t_s) = 0;
    // Steps back so the engine's window is refilled before the next step.
    virtual void prerollAudio() = 0;
    // steps 0: continuous; n: exactly n engine steps, then paused again.
    virtual void resumeAudio(int steps) = 0;
    virtual void pauseAudio() = 0;

    virtual void flushFifo() = 0;
    // The FIFO holds at least one engine input step.
    virtual bool fifoHoldsOneStep() const = 0;
    virtual void resetEngine() = 0;

    virtual bool hasVideo() const = 0;
    virtual void seekVideo(double t_s) = 0;
    virtual void playVideo() = 0;
    virtual void pauseVideo() = 0;

    virtual void setTimeScale(double factor) = 0;
};

} // namespace sonavirex::app
