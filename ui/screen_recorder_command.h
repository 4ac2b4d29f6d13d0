#pragma once

// The main window's "Video Export (Screen Recorder)": records the desktop
// (through the X server's grabber, when the program shows on an X display),
// the main window, its video panel or the rendered picture (each through the
// widget's own grab, at the export's frame rate on the window's timer) with
// the mouse pointer, its shadow and the click indicator drawn in (desktop
// and windows, on an X display), with
// the sound the output plays (its monitor) into "NAME-Exp.AVI" (or
// "EXPORT.AVI") in the export folder, never over an earlier export, and then
// runs the chosen post-process action. Opening and closing the file run on
// the recorder's own worker: the window thread never waits. An export folder
// that cannot be written or is short of space refuses the export.

#include "app/export/export_folder_check.h"
#include "app/export/export_rules.h"
#include "app/export/screen_export.h"
#include "app/export/screen_recorder_options.h"
#include "platform/serial_worker.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QMenu;
class QWidget;

namespace sonavirex::video {
class DesktopGrabber;
class PointerOverlay;
} // namespace sonavirex::video

namespace sonavirex::ui {

class TScreenRecorderCommand : public QObject {
    Q_OBJECT
public:
    // The widget a source captures (null: not available).
    using SourceWidget = std::function<QWidget*(app::ExportSource source)>;
    using ShowTip = std::function<void(const std::string& text, bool warning, int ms)>;
    using CurrentProject = std::function<std::string()>;

    TScreenRecorderCommand(QMenu& menu, SourceWidget widget, CurrentProject project,
                           std::string export_folder, ShowTip show_tip);
    ~TScreenRecorderCommand() override;

    using OptionsChanged = std::function<void(const app::ScreenRecorderOptions&)>;
    // Opens an address (a folder, a file, a web page) the desktop's way.
    using OpenAddress = std::function<void(const std::string& address)>;
    // The engine's result rate in maps a second (for the automatic frame rate).
    using ResultRate = std::function<double()>;

    QAction& action() { return *action_; }
    // The stored choices; the source menu follows them.
    void setOptions(const app::ScreenRecorderOptions& options);
    const app::ScreenRecorderOptions& options() const { return options_; }
    // Called when the source menu changes a choice (so it can be stored).
    void onOptionsChanged(OptionsChanged changed) { changed_ = std::move(changed); }
    void setOpenAddress(OpenAddress open) { open_ = std::move(open); }
    void setResultRate(ResultRate rate) { result_rate_ = std::move(rate); }
    void setSource(app::ExportSource source);
    app::ExportSource source() const { return options_.source; }
    void setExportFolder(const std::string& folder) { options_.export_folder = folder; }
    // The output whose monitor is recorded and whose sound delay the export
    // takes: the one given here, else the one the listening plays on
    // (setOutputSource), else the server's default.
    void setSink(const std::string& sink) { sink_ = sink; }
    using CurrentOutput = std::function<std::string()>;
    void setOutputSource(CurrentOutput output) { output_ = std::move(output); }
    // How the export folder's free space is read (the drive's own by default).
    void setSpaceQuery(app::ExportSpaceQuery space) { space_ = std::move(space); }

    void start();
    void stop();
    // Measures the sound path's delay with clicks on the output (on the
    // worker; the result is stored with the choices). False when busy.
    bool measureSoundDelay();
    bool running() const { return running_; }
    bool busy() const { return busy_; }
    // The running (or last) export's settings.
    const app::ScreenExportSettings& exportSettings() const { return settings_; }
    // The last export's outcome (after stop).
    const app::ScreenExportResult& lastResult() const { return last_; }

private:
    void grabFrame();
    void finished(const app::ScreenExportResult& result);
    void refreshSourceMenu();
    std::string currentSink() const;

    QAction* action_ = nullptr;
    QMenu* sources_ = nullptr;
    SourceWidget widget_;
    CurrentProject project_;
    std::string sink_;
    CurrentOutput output_;
    app::ExportSpaceQuery space_ = storage::driveSpaceQuery();
    ShowTip show_tip_;
    OptionsChanged changed_;
    OpenAddress open_;
    ResultRate result_rate_;
    app::ScreenRecorderOptions options_;
    app::ExportSource recording_ = app::ExportSource::Window; // the running export's source
    app::ScreenExportSettings settings_;
    std::shared_ptr<app::ScreenExport> exporter_;
    std::shared_ptr<video::DesktopGrabber> grabber_; // the desktop source's
    // The pointer drawn into a widget's grab (on an X display only).
    std::unique_ptr<video::PointerOverlay> window_pointer_;
    std::unique_ptr<platform::SerialWorker> worker_;
    QTimer timer_;
    bool running_ = false;
    bool busy_ = false; // opening, closing or measuring on the worker
    app::ScreenExportResult last_;
};

} // namespace sonavirex::ui
