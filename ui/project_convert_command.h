#pragma once

// The main window's "Convert 'NAME.SXProj' to 'NAME.Sonavirex" command: the
// open loose project packed into a container beside it (the loose files
// stay), with a progress window titled "Create Sonavirex file ..." while its
// own worker packs. The entry is enabled while a loose project is open and
// no conversion runs; the outcome is shown as a tip. An existing container is
// never replaced.

#include "platform/serial_worker.h"

#include <QObject>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QMenu;
class QWidget;

namespace sonavirex::ui {

class TProgressWindow;

class TProjectConvertCommand : public QObject {
    Q_OBJECT
public:
    // The open project's path ("" when none is open).
    using CurrentProject = std::function<std::string()>;
    // showTip(text, warning): the window's tip.
    using ShowTip = std::function<void(const std::string& text, bool warning)>;

    static constexpr const char* kTitle = "Create Sonavirex file ...";

    TProjectConvertCommand(QWidget& window, QMenu& menu, CurrentProject current, ShowTip show_tip);
    // Cancels a running conversion and joins the worker: the caller's
    // thread must be allowed to wait by then.
    ~TProjectConvertCommand() override;

    // "Convert 'NAME.SXProj' to 'NAME.Sonavirex".
    static std::string caption(const std::string& name);

    QAction& action() { return *action_; }
    // Follows the open project: caption and whether the entry is enabled.
    void refresh();
    // The entry's command.
    void convert();
    bool running() const;
    // Null until the first conversion.
    TProgressWindow* progressWindow() { return progress_; }

private:
    QWidget& window_;
    QAction* action_ = nullptr;
    CurrentProject current_;
    ShowTip show_tip_;
    TProgressWindow* progress_ = nullptr; // child of the window
    std::unique_ptr<platform::SerialWorker> worker_;
};

} // namespace sonavirex::ui
