#pragma once

// The program's process around its window: the start-up steps (log, command
// line, single instance and hand-over, folders, settings, priorities, the
// processor report), the projects handed over while it runs, and the end
// (settings saved, instance released, memory and run-time statistics). No
// Qt here: the program's entry decides whether a window runs in between.

#include "infra/settings/settings_values.h"
#include "infra/startup/single_instance.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sonavirex::app {

class ProgramProcess {
public:
    // Runs every start-up step. An exit code when this process is done
    // already (another instance runs and took the projects), else nullopt.
    std::optional<int> begin(int argc, char** argv);

    const SettingsValues& settings() const { return settings_; }
    // What the window changed (render controls, calibration); saved at the end.
    SettingsValues& settingsToSave() { return settings_; }
    // The settings file ("Sonavirex.INI") this process reads and writes.
    const std::string& iniPath() const { return ini_path_; }
    // The listening output the user chose; saved with the settings at the end.
    void setPlayDevice(const std::string& device) { settings_.play_device = device; }
    // The recent projects whose files still exist; the list the window ends
    // with, saved by end() when it changed.
    std::vector<std::string> recentProjects() const;
    void setRecentProjects(const std::vector<std::string>& paths);
    // Ticks after which the program ends by itself; 0: it runs until closed.
    int64_t runUntilTicks() const { return run_until_; }
    // SIGINT or SIGTERM arrived, or the --run-for time has passed.
    bool shouldEnd() const;
    // Projects handed over by later starts (and those of our own command
    // line): logged and announced; the session opens them.
    std::vector<std::string> takeQueuedProjects();
    const std::string& logSocketPath() const;

    // Without a window: serves hand-overs until shouldEnd().
    void runWithoutWindow();

    // Saves the settings, releases the instance and logs the statistics.
    // The process's exit code.
    int end();

private:
    int64_t start_ticks_ = 0;
    int64_t run_until_ = 0;
    std::string ini_path_;
    SettingsValues settings_;
    SingleInstance instance_;
};

} // namespace sonavirex::app
