#pragma once

// The main window's "Video Export (Screen Recorder)": records the main
// window, its video panel or the rendered picture (each through the
// widget's own grab, at the export's frame rate on the window's timer) with
// the sound the output plays (its monitor) into "NAME-Exp.AVI" (or
// "EXPORT.AVI") in the export folder, never over an earlier export. Opening
// and closing the file run on the recorder's own worker: the window thread
// never waits.

#include "app/export/export_rules.h"
#include "app/export/screen_export.h"
#include "platform/serial_worker.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QMenu;
class QWidget;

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

    QAction& action() { return *action_; }
    void setSource(app::ExportSource source) { source_ = source; }
    app::ExportSource source() const { return source_; }
    void setExportFolder(const std::string& folder) { folder_ = folder; }
    // The output whose monitor is recorded ("" the default output).
    void setSink(const std::string& sink) { sink_ = sink; }

    void start();
    void stop();
    bool running() const { return running_; }
    bool busy() const { return busy_; }
    // The last export's outcome (after stop).
    const app::ScreenExportResult& lastResult() const { return last_; }

private:
    void grabFrame();

    QAction* action_ = nullptr;
    SourceWidget widget_;
    CurrentProject project_;
    std::string folder_;
    std::string sink_;
    ShowTip show_tip_;
    app::ExportSource source_ = app::ExportSource::Window;
    app::ScreenExportSettings settings_;
    std::shared_ptr<app::ScreenExport> exporter_;
    std::unique_ptr<platform::SerialWorker> worker_;
    QTimer timer_;
    bool running_ = false;
    bool busy_ = false; // opening or closing on the worker
    app::ScreenExportResult last_;
};

} // namespace sonavirex::ui
