// Entry of the Sonavirex program: the process set-up, then the main window
// with the live acoustic camera when a display exists, until it is closed (or
// --run-for=<s> has passed). Without a display the process ends after the
// set-up, or with --run-for=<s> serves hand-overs for that long;
// `sonavirex-cli live` is the headless camera.
#include "app/live/first_start_defaults.h"
#include "app/live/live_settings.h"
#include "app/live/source_arguments.h"
#include "app/mapview/calibration_settings.h"
#include "app/process/program_process.h"
#include "sonavirex_version.h"
#include "ui/form_halcyra.h"
#include "ui/listening_panel.h"
#include "ui/map_interaction.h"
#include "ui/processor_button.h"
#include "ui/project_open_menu.h"
#include "ui/render_controls.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using namespace sonavirex;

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
// arrives or the run time has passed.
void runWindow(const char* program, app::ProgramProcess& process,
               const app::SourceArguments& sources) {
    int qt_argc = 1;
    char* qt_argv[] = {const_cast<char*>(program), nullptr};
    QApplication application(qt_argc, qt_argv);
    // No settings file yet: engine defaults this machine keeps real time with.
    const std::string first_start = app::applyFirstStartDefaults(
        process.settingsToSave(), *app::defaultLiveSessionOptions().layout);
    app::LiveSessionOptions options = app::liveSessionOptions(process.settings());
    app::applySourceArguments(sources, options); // this run only: the settings keep theirs
    // Tuned GPU kernel sizes live in the main INI, per device and configuration.
    options.gpu.opencl.iniPath = process.iniPath();
    options.gpu.cudaIniPath = process.iniPath();
    ui::TFormHalcyra window(options);
    window.setSettings(process.settings(), process.iniPath());
    window.runCodecTests();
    window.projectMenu().setRecent(process.recentProjects());
    window.renderControls().apply(ui::TRenderControls::fromSettings(process.settings()));
    window.mapInteraction().setCalibration(app::startCalibration(process.settings()));
    window.mapInteraction().setShowArrayMics(process.settings().display_mic_array);
    window.mapInteraction().setZoomOn(process.settings().zoom_button);
    window.show();
    window.startSession();
    if (!first_start.empty()) {
        window.showFirstStartReport(first_start);
    }
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (const std::string& path : process.takeQueuedProjects()) {
            window.openProject(path);
        }
        if (process.shouldEnd()) {
            window.close();
        }
    });
    poll.start(50);
    QApplication::exec();
    // What the dialogs changed is saved with the rest at the end.
    process.settingsToSave() = window.settings();
    process.setPlayDevice(window.listeningPanel().playDevice());
    process.setRecentProjects(window.projectMenu().opening().recent());
    ui::TRenderControls::storeInto(window.renderControls().state(), process.settingsToSave());
    app::storeCalibration(window.mapInteraction().calibration(), process.settingsToSave());
    process.settingsToSave().zoom_button = window.mapInteraction().zoom().on();
    process.settingsToSave().use_cuda = window.processorButton().selection().useCuda;
    process.settingsToSave().use_opencl = window.processorButton().selection().useOpenCl;
}

} // namespace

int main(int argc, char** argv) {
    // --array and --camera as `sonavirex-cli live` takes them; the rest is
    // the process's command line.
    const app::SourceArguments sources =
        app::takeSourceArguments(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    if (!sources.error.empty()) {
        std::fprintf(stderr, "sonavirex: %s\n", sources.error.c_str());
        return 2;
    }
    std::vector<std::string> rest = sources.rest;
    std::vector<char*> process_argv{argc > 0 ? argv[0] : const_cast<char*>("sonavirex")};
    for (std::string& argument : rest) {
        process_argv.push_back(argument.data());
    }
    process_argv.push_back(nullptr);
    app::ProgramProcess process;
    if (const std::optional<int> exit_code =
            process.begin(int(process_argv.size() - 1), process_argv.data())) {
        return *exit_code;
    }
    const bool window = displayAvailable();
    std::printf("Sonavirex %s: process environment ready%s.\n"
                "Diagnostic log: %s (run sonavirex-log to read it, or set "
                "SONAVIREX_LOG_STDERR=1).\n",
                SONAVIREX_VERSION,
                window ? ", opening the main window" : "; no display, so no window",
                process.logSocketPath().c_str());
    std::fflush(stdout);
    if (window) {
        runWindow(argc > 0 ? argv[0] : "sonavirex", process, sources);
    } else {
        process.runWithoutWindow();
    }
    return process.end();
}
