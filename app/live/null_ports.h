#pragma once

// Ports whose subsystems arrive later (recording session, playback, the
// listening output, the project browser), and the real clock. Each says
// plainly that it is not there yet.

#include "app/session/session_ports.h"
#include "infra/log/diagnostic_log.h"
#include "platform/tick_clock.h"

namespace sonavirex::app {

// Until the recording session is built, recording is refused with a reason.
class UnavailableRecorder final : public RecorderPort {
public:
    RecordStartCheck check() override {
        return {false, "Recording is not available in this version!"};
    }
    bool start() override { return false; }
    bool recording() const override { return false; }
    std::string projectName() const override { return ""; }
    std::string durationText() const override { return "00:00"; }
    RecordFinish finish() override { return {}; }
    std::string startedText() const override { return ""; }
};

class NoProjectReader final : public ReaderPort {
public:
    bool projectOpen() const override { return false; }
    bool playing() const override { return false; }
    bool projectChanged() const override { return false; }
    std::string projectName() const override { return ""; }
    bool saveProject() override { return false; }
    void closeProject() override {}
    void pause() override {}
    void resume() override {}
};

class SilentListening final : public ListeningPort {
public:
    void stop() override {}
    void start() override {}
};

class LoggedBrowser final : public BrowserPort {
public:
    void open() override { log("Project browser requested (not available yet)\n"); }
    void close() override {}
};

class SteadyClockPort final : public ClockPort {
public:
    int64_t nowTicks() const override { return platform::steadyTicks(); }
};

} // namespace sonavirex::app
