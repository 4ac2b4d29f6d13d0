/*
 * Runs the program's process around its window. begin performs the start-up in a fixed order, then
 * the caller either runs a window or calls runWithoutWindow, polling takeQueuedProjects and
 * shouldEnd, and finally calls end. A signal handler sets a process-wide atomic flag that
 * shouldEnd reads, so SIGINT or SIGTERM ends the loop instead of killing the process. The
 * single-instance lock is taken before the settings are read, and a second start forwards its
 * projects and returns an exit code from begin. settings_ is loaded in begin, changed through the
 * accessors and written only in end.
 */
#include "app/process/program_process.h"

#include "app/engine_settings_rules.h"
#include "app/process/recent_projects.h"
#include "infra/ini/ini_file.h"
#include "infra/log/diagnostic_log.h"
#include "infra/memory/accounted_memory.h"
#include "infra/settings/settings_file.h"
#include "infra/settings/settings_store.h"
#include "infra/startup/command_line.h"
#include "infra/startup/process_environment.h"
#include "infra/startup/work_folders.h"
#include "infra/sysinfo/cpu_features.h"
#include "infra/sysinfo/sys_info.h"
#include "infra/sysinfo/worker_count.h"
#include "platform/folders.h"
#include "platform/thread_priority.h"
#include "platform/tick_clock.h"
#include "sonavirex_version.h"
#include "storage/container/container_locator.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace sonavirex::app {
namespace {

// The flag is global because a signal handler has no object to reach; it is atomic so that the
// handler's store is seen by the thread polling shouldEnd.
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
    // Returns an empty string when the current folder cannot be read or its path does not fit in
    // 4096 bytes.
    return ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

bool isRegularFile(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links; missing paths and directories give false.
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
    // The value is read and, when empty, generated and stored within one edit of the file, so a
    // concurrent first start reads the stored value instead of making its own.
    const bool ok = editIniFile(ini_path, [&](IniDocument& document) {
        value = iniStringCut(document, "Settings", "Mutex", "", 64);
        if (value.empty()) {
            char generated[24];
            // The generated value is the steady clock's milliseconds in hexadecimal.
            std::snprintf(
                generated, sizeof generated, "%llX",
                static_cast<unsigned long long>(platform::msFromTicks(platform::steadyTicks())));
            value = generated;
            return document.set("Settings", "Mutex", value);
        }
        return true;
    });
    // The fallback applies only when the edit failed before any value was read or generated; a
    // value generated before a failed write is still used.
    if (!ok && value.empty()) {
        value = "Default";
    }
    return value;
}

} // namespace

std::optional<int> ProgramProcess::begin(int argc, char** argv) {
    start_ticks_ = platform::steadyTicks();
    platform::setCurrentThreadName("sonavirex");
    diagnosticLog();
    log("Start Sonavirex %s (pid %d)\r\n", SONAVIREX_VERSION, static_cast<int>(::getpid()));

    // Skips argv[0] when it exists; with argc 0 the range is empty.
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const CommandLine command_line = parseCommandLine(arguments, workingFolder());
    for (const std::string& option : command_line.unknown_options) {
        log("Unknown option ignored: %s\n", option.c_str());
    }
    const std::vector<std::string> projects = existingProjects(command_line.paths);

    const platform::Folders folders = platform::processFolders();
    ini_path_ = mainIniPath();

    // The lock is named by the value from the settings file, so starts that read the same file
    // compete for the same instance.
    const InstanceStatus status = instance_.acquire(folders.runtime, instanceMutexValue(ini_path_));
    if (status == InstanceStatus::AnotherRuns) {
        // Waits at most 3 s for the running instance to confirm the hand-over.
        const bool handed =
            handOverToRunningInstance(instance_.socketPath(), projects, std::chrono::seconds(3));
        if (!handed && !projects.empty()) {
            // Left where the running instance looks when its window is ready.
            iniWriteString(ini_path_, "Explorer", "OpenProject", projects.front());
        }
        log("Sonavirex already runs: %zu project(s) handed over (%s), exiting\n", projects.size(),
            handed ? "confirmed" : "not confirmed");
        std::printf("Sonavirex already runs: %zu project(s) handed over (%s).\n", projects.size(),
                    handed ? "confirmed" : "not confirmed");
        // This start returns before installing handlers or loading settings, so it never calls
        // end() and never writes the settings.
        return 0;
    }
    // This process's own command-line projects go through the same queue as the handed-over ones,
    // so takeQueuedProjects announces both in the same way.
    for (const std::string& path : projects) {
        instance_.queue().pushPath(path);
    }
    // Handlers are installed only once this process owns the instance.
    installStopHandlers();

    const WorkFolders work = prepareWorkFolders(folders);
    storage::registerContainerLocator(work.cache);
    settings_ = defaultSettings(work.records, work.exports);
    loadSettings(readIniFile(ini_path_).document, settings_);
    applyEngineRules(settings_, false);
    checkSettingsFolders(settings_, work.records);
    FolderSpace space;
    folderFreeSpace(settings_.record_folder, space);

    applyTimerResolution(settings_.timer_resolution_ns);
    ProcessPriority priority;
    priority.set(2);
    const CpuFeatures features = detectCpuFeatures();
    const std::string feature_report = cpuFeatureReport(features, "Asm_x64", SONAVIREX_VERSION);
    logRaw(feature_report.c_str(), feature_report.size());
    log("CPU: %s x%i, workers %i\n", processorName().c_str(), processorCount(),
        effectiveWorkerCount(settings_.max_threads, processorCount()));

    if (command_line.run_for_s) {
        // Converts the --run-for seconds into an absolute tick count; run_until_ stays 0 when no
        // limit was given.
        run_until_ = start_ticks_ + int64_t{*command_line.run_for_s} * platform::kTicksPerSecond;
    }
    return std::nullopt;
}

bool ProgramProcess::shouldEnd() const {
    // A run_until_ of 0 means there is no deadline, so only a signal ends the process.
    return g_stop_requested.load() || (run_until_ != 0 && platform::steadyTicks() >= run_until_);
}

std::vector<std::string> ProgramProcess::takeQueuedProjects() {
    if (instance_.queue().takeRestore()) {
        log("Restore requested by another start\n");
    }
    std::vector<std::string> paths = instance_.queue().takePaths();
    for (const std::string& path : paths) {
        log("Open project: \"%s\"\n", path.c_str());
        std::printf("Open project: \"%s\"\n", path.c_str());
        // Flushed so that a process reading this output sees each line at once even when stdout is
        // a pipe.
        std::fflush(stdout);
    }
    return paths;
}

const std::string& ProgramProcess::logSocketPath() const {
    return diagnosticLog().socketPath();
}

void ProgramProcess::runWithoutWindow() {
    // Without --run-for the process has done its set-up and ends at once.
    do {
        takeQueuedProjects();
        // The do-while drains the queue once even without --run-for, so the command line's
        // projects are still logged before the process ends.
        if (run_until_ == 0 || shouldEnd()) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (true);
}

int ProgramProcess::end() {
    // A failed save is only logged; end returns 0 regardless.
    if (!saveSettings(ini_path_, settings_)) {
        log("Settings not saved\r\n");
    }
    instance_.release();

    // The duration is truncated to whole seconds.
    const int64_t seconds = (platform::steadyTicks() - start_ticks_) / platform::kTicksPerSecond;
    const MemoryStatistics memory = memoryStatistics();
    log("End Sonavirex\r\n");
    // No audio streams exist yet, so their fatal-error counters are zero.
    log("MEM.Allocated=%zu bytes, MEM.Count=%llu MEM.Objects=%zu Audio.FatalErrors=%i(%i)\r\n",
        memory.live_bytes, static_cast<unsigned long long>(memory.allocation_calls),
        memory.live_blocks, 0, 0);
    log("Duration %lld sec\r\n\r\n", static_cast<long long>(seconds));
    return 0;
}

std::vector<std::string> ProgramProcess::recentProjects() const {
    return existingRecentProjects(settings_);
}

void ProgramProcess::setRecentProjects(const std::vector<std::string>& paths) {
    storeRecentProjects(paths, settings_);
}

} // namespace sonavirex::app
