#pragma once

// The session controller's view of the rest of the program. Each port is a
// small interface: the application implements it over the real subsystems,
// tests over fakes.
//
// Threads. Calls that change something and may take a while (marked
// "worker") are made on the controller's worker thread, one at a time and
// never while the owner thread calls the same port's other changing calls.
// Queries (the const calls) are made on the owner thread and may overlap a
// worker call, so they must be safe against it. The rest is called on the
// owner thread (the window's, which must never wait) unless it says
// otherwise.

#include <cstdint>
#include <string>

namespace sonavirex::app {

// The array's USB side (or the emulated array).
class DevicePort {
public:
    virtual ~DevicePort() = default;
    virtual bool initialise() = 0;     // worker; false: no array, real time stays unavailable
    virtual void shutdown() = 0;       // worker
    virtual bool startStreaming() = 0; // worker
    virtual void stopStreaming() = 0;  // worker
    virtual bool streamingRequested() const = 0;
    virtual bool allThreadsRunning() const = 0;
    virtual void resetReceiveFifo() = 0; // worker
    virtual uint64_t telemetryCount() const = 0;
    virtual bool firmwareUpdateActive() const = 0;
    virtual void onMainTimer() = 0;
    virtual std::string arrayModelName() const = 0;
    virtual int channels() const = 0;
};

// The camera capture (or the synthetic camera).
class CameraPort {
public:
    virtual ~CameraPort() = default;
    virtual bool start() = 0; // worker; when already running: its frame queue is emptied
    virtual void stop() = 0;  // worker
    virtual bool running() const = 0;
    virtual bool hasFrame() const = 0; // a picture arrived since start()
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual double frameRate() const = 0;
};

// The acoustic engine and its map rendering. build() and destroy() run on
// the worker with the engine lock held; processBlock() on the processing
// thread with the same lock held. The owner thread asks exists(),
// channels(), arrayModelName() and sessionDescription() only while no
// rebuild runs.
class EngineHostPort {
public:
    virtual ~EngineHostPort() = default;
    virtual bool build() = 0; // for the configured settings and the current array
    virtual void destroy() = 0;
    virtual bool exists() const = 0;
    virtual uint32_t blockSamples() const = 0; // channels x hop
    virtual int channels() const = 0;
    virtual int hop() const = 0;
    virtual std::string arrayModelName() const = 0; // what the engine was built for
    // True when this block completed a map (rendered by now).
    virtual bool processBlock(const int32_t* block, int channels, int hop) = 0;
    virtual void clearState() = 0;                  // any thread
    virtual void setInputFifoLoad(int percent) = 0; // processing thread
    virtual double cpuRatio() const = 0;            // available / used time
    virtual double gpuRatio() const = 0;            // 0 without a GPU back-end
    virtual std::string sessionDescription() const = 0;
    // Threads of the worker pool the built engine runs on (0: none built).
    virtual int workerThreads() const { return 0; }
};

struct RecordStartCheck {
    bool ok = true;
    std::string reason; // the tip to show when not ok
};

struct RecordFinish {
    bool moved = true;         // every file went into the project
    std::string project;       // the project's name
    std::string kept_folder;   // not moved: where the files are kept
    std::string duration_text; // "mm:ss"
    bool too_short = false;    // under a second: no project, nothing moved
};

// The recording session (files, writers, thumbnail).
class RecorderPort {
public:
    virtual ~RecorderPort() = default;
    virtual RecordStartCheck check() = 0; // folder writable, enough space
    virtual bool start() = 0;             // worker; names the project, sets the recording flag
    virtual bool recording() const = 0;
    virtual std::string projectName() const = 0;
    virtual std::string durationText() const = 0;
    virtual RecordFinish finish() = 0; // worker; closes the files, moves them into the project
    virtual std::string startedText() const = 0;
    // Why the last start() failed (the tip to show); empty: no reason known.
    virtual std::string startFailure() const { return {}; }
    // The recording has reached its limit and should stop (the main timer asks).
    virtual bool limitReached() const { return false; }
};

// An open project and its playback (the record reader feeds the ring).
class ReaderPort {
public:
    virtual ~ReaderPort() = default;
    virtual bool projectOpen() const = 0;
    virtual bool playing() const = 0;
    virtual bool projectChanged() const = 0;
    virtual std::string projectName() const = 0;
    virtual bool saveProject() = 0;
    virtual void closeProject() = 0;
    virtual void pause() = 0;  // worker; stops feeding the ring
    virtual void resume() = 0; // feeds the ring again
};

// The listening output (virtual microphones to the speakers).
class ListeningPort {
public:
    virtual ~ListeningPort() = default;
    virtual void stop() = 0;  // worker
    virtual void start() = 0; // worker
};

class BrowserPort {
public:
    virtual ~BrowserPort() = default;
    virtual void open() = 0;
    virtual void close() = 0;
};

enum class TipIcon { Information, Warning };

// The notification tips. A newer tip on the same slot replaces the older one.
enum class TipSlot : int { Session = 0, Fault = 1, Recording = 2, Overload = 3, Device = 4 };

class NotifierPort {
public:
    virtual ~NotifierPort() = default;
    virtual void tip(TipSlot slot, TipIcon icon, const std::string& text, int display_ms) = 0;
    virtual void beep() = 0;
    virtual void mapReady() = 0;        // repaint the map
    virtual void controlsChanged() = 0; // refresh the buttons and meters
    virtual void engineProgress(int percent) = 0;
};

class DialogsPort {
public:
    virtual ~DialogsPort() = default;
    // Yes/No question; true for Yes.
    virtual bool askYesNo(const std::string& caption, const std::string& text) = 0;
};

// The session clock, on which the controller's deadlines run (the first
// telemetry, the first video frame, the automatic start, the close). Read on
// the owner thread only; a test clock advances by hand.
class ClockPort {
public:
    virtual ~ClockPort() = default;
    virtual int64_t nowTicks() const = 0;
};

} // namespace sonavirex::app
