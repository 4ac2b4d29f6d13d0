// Process entry of the Sonavirex program: sets up the process environment
// (settings, single instance and hand-over, folders, priorities), then shows
// the main window with the live acoustic camera when a display exists and
// runs until it is closed (or --run-for=<s> has passed). Without a display it
// ends cleanly after the set-up, or with --run-for=<s> keeps serving
// hand-overs for that long; `sonavirex-cli live` is the headless camera.
#include "app/engine_settings_rules.h"
#include "app/live/live_settings.h"
#include "infra/ini/ini_file.h"
#include "infra/log/diagnostic_log.h"
#include "infra/memory/accounted_memory.h"
#include "infra/settings/settings_file.h"
#include "infra/settings/settings_store.h"
#include "infra/startup/command_line.h"
#include "infra/startup/process_environment.h"
#include "infra/startup/single_instance.h"
#include "infra/startup/work_folders.h"
#include "infra/sysinfo/cpu_features.h"
#include "infra/sysinfo/sys_info.h"
#include "infra/sysinfo/worker_count.h"
#include "platform/folders.h"
#include "platform/thread_priority.h"
#include "platform/tick_clock.h"
#include "sonavirex_version.h"
#include "ui/form_halcyra.h"

#include <QApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace sonavirex;

std::atomic<bool> g_stop_requested{false};

extern "C" void requestStop(int) {
    g_stop_requested.store(true);
}

void installStopHandlers() {
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

std::string workingFolder() {
    char buffer[4096];
    return ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

bool isRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Projects that do not exist are dropped here, before they travel.
std::vector<std::string> existingProjects(const std::vector<std::string>& paths) {
    std::vector<std::string> existing;
    for (const std::string& path : paths) {
        if (isRegularFile(path)) {
            existing.push_back(path);
        } else {
            log("Project file not found: \"%s\"\n", path.c_str());
        }
    }
    return existing;
}

// "Settings"/"Mutex", generated on the first run. Done in one locked cycle
// so that two first starts agree on the value.
std::string instanceMutexValue(const std::string& ini_path) {
    std::string value;
    const bool ok = editIniFile(ini_path, [&](IniDocument& document) {
        value = iniStringCut(document, "Settings", "Mutex", "", 64);
        if (value.empty()) {
            char generated[24];
            std::snprintf(
                generated, sizeof generated, "%llX",
                static_cast<unsigned long long>(platform::msFromTicks(platform::steadyTicks())));
            value = generated;
            return document.set("Settings", "Mutex", value);
        }
        return true;
    });
    if (!ok && value.empty()) {
        value = "Default";
    }
    return value;
}

void openQueuedProjects(SingleInstance& instance) {
    if (instance.queue().takeRestore()) {
        log("Restore requested by another start\n");
    }
    for (const std::string& path : instance.queue().takePaths()) {
        // The session controller will open it; for now it is announced.
        log("Open project: \"%s\"\n", path.c_str());
        std::printf("Open project: \"%s\"\n", path.c_str());
        std::fflush(stdout);
    }
}

// A display to show the window on: X11, Wayland, or a platform named
// explicitly (offscreen, for instance).
bool displayAvailable() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') {
            return true;
        }
    }
    return false;
}

// The main window's event loop until the window closes, a stop signal
// arrives or run_until (ticks; 0: never) has passed.
void runWindow(const char* program, SingleInstance& instance, const SettingsValues& settings,
               int64_t run_until) {
    int qt_argc = 1;
    char* qt_argv[] = {const_cast<char*>(program), nullptr};
    QApplication application(qt_argc, qt_argv);
    ui::TFormHalcyra window(app::liveSessionOptions(settings));
    window.show();
    window.startSession();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        openQueuedProjects(instance);
        if (g_stop_requested.load() || (run_until != 0 && platform::steadyTicks() >= run_until)) {
            window.close();
        }
    });
    poll.start(50);
    QApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    const int64_t start_ticks = platform::steadyTicks();
    platform::setCurrentThreadName("sonavirex");
    DiagnosticLog& diagnostics = diagnosticLog();
    log("Start Sonavirex %s (pid %d)\r\n", SONAVIREX_VERSION, static_cast<int>(::getpid()));

    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const CommandLine command_line = parseCommandLine(arguments, workingFolder());
    for (const std::string& option : command_line.unknown_options) {
        log("Unknown option ignored: %s\n", option.c_str());
    }
    const std::vector<std::string> projects = existingProjects(command_line.paths);

    const platform::Folders folders = platform::processFolders();
    const std::string& ini_path = mainIniPath();

    SingleInstance instance;
    const InstanceStatus status = instance.acquire(folders.runtime, instanceMutexValue(ini_path));
    if (status == InstanceStatus::AnotherRuns) {
        const bool handed =
            handOverToRunningInstance(instance.socketPath(), projects, std::chrono::seconds(3));
        if (!handed && !projects.empty()) {
            // Left where the running instance looks when its window is ready.
            iniWriteString(ini_path, "Explorer", "OpenProject", projects.front());
        }
        log("Sonavirex already runs: %zu project(s) handed over (%s), exiting\n", projects.size(),
            handed ? "confirmed" : "not confirmed");
        std::printf("Sonavirex already runs: %zu project(s) handed over (%s).\n", projects.size(),
                    handed ? "confirmed" : "not confirmed");
        return 0;
    }
    for (const std::string& path : projects) {
        instance.queue().pushPath(path);
    }
    installStopHandlers();

    const WorkFolders work = prepareWorkFolders(folders);
    SettingsValues settings = defaultSettings(work.records, work.exports);
    loadSettings(readIniFile(ini_path).document, settings);
    app::applyEngineRules(settings, false);
    checkSettingsFolders(settings, work.records);
    FolderSpace space;
    folderFreeSpace(settings.record_folder, space);

    applyTimerResolution(settings.timer_resolution_ns);
    ProcessPriority priority;
    priority.set(2);
    const CpuFeatures features = detectCpuFeatures();
    const std::string feature_report = cpuFeatureReport(features, "Asm_x64", SONAVIREX_VERSION);
    logRaw(feature_report.c_str(), feature_report.size());
    log("CPU: %s x%i, workers %i\n", processorName().c_str(), processorCount(),
        effectiveWorkerCount(settings.max_threads, processorCount()));

    const bool window = displayAvailable();
    std::printf("Sonavirex %s: process environment ready%s.\n"
                "Diagnostic log: %s (run sonavirex-log to read it, or set "
                "SONAVIREX_LOG_STDERR=1).\n",
                SONAVIREX_VERSION,
                window ? ", opening the main window" : "; no display, so no window",
                diagnostics.socketPath().c_str());
    std::fflush(stdout);

    const int64_t run_until =
        start_ticks + int64_t{command_line.run_for_s.value_or(0)} * platform::kTicksPerSecond;
    if (window) {
        runWindow(argc > 0 ? argv[0] : "sonavirex", instance, settings,
                  command_line.run_for_s ? run_until : 0);
    } else {
        do {
            openQueuedProjects(instance);
            if (platform::steadyTicks() >= run_until || g_stop_requested.load()) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (true);
    }

    if (!saveSettings(ini_path, settings)) {
        log("Settings not saved\r\n");
    }
    instance.release();

    const int64_t seconds = (platform::steadyTicks() - start_ticks) / platform::kTicksPerSecond;
    const MemoryStatistics memory = memoryStatistics();
    log("End Sonavirex\r\n");
    // No audio streams exist yet, so their fatal-error counters are zero.
    log("MEM.Allocated=%zu bytes, MEM.Count=%llu MEM.Objects=%zu Audio.FatalErrors=%i(%i)\r\n",
        memory.live_bytes, static_cast<unsigned long long>(memory.allocation_calls),
        memory.live_blocks, 0, 0);
    log("Duration %lld sec\r\n\r\n", static_cast<long long>(seconds));
    return 0;
}
