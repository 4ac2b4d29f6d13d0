#pragma once

// The File menu's project entries: "Open Project..." (a file dialog filtered
// to ".SXProj" and ".Sonavirex") and "Recent Projects". Every way of opening
// a project (these entries, the command line, the paths handed over by later
// starts) goes through open(), which shows the outcome as a tip. The
// project's files are read on the menu's own worker and the outcome posted
// back to the window's thread, which never waits for it.

#include "app/playback/project_opening.h"
#include "platform/serial_worker.h"

#include <QObject>
#include <functional>
#include <string>
#include <vector>

class QMenu;
class QWidget;

namespace sonavirex::ui {

class TProjectOpenMenu : public QObject {
    Q_OBJECT
public:
    // showTip(text, warning): the window's tip.
    using ShowTip = std::function<void(const std::string& text, bool warning)>;

    TProjectOpenMenu(QWidget& window, QMenu& file_menu, ShowTip show_tip);

    // Returns at once; the tip (and the opened handler) follow when the
    // files were read.
    void open(const std::string& path);
    // Openings asked for and not yet shown.
    int pending() const { return pending_; }
    // Called with the path after each project that opened.
    void setOpenedHandler(std::function<void(const std::string& path)> handler) {
        opened_ = std::move(handler);
    }
    app::ProjectOpening& opening() { return opening_; }
    // The list kept from the last run (most recent first).
    void setRecent(std::vector<std::string> paths);
    QMenu& recentMenu() { return *recent_; }

private:
    void chooseFile();
    void refreshRecent();
    void finish(app::PreparedProject prepared);

    QWidget& window_;
    QMenu* recent_ = nullptr;
    ShowTip show_tip_;
    std::function<void(const std::string&)> opened_;
    app::ProjectOpening opening_;
    int pending_ = 0;

    // Last: stopped (and joined) first, while this object still takes the
    // results it posts.
    platform::SerialWorker worker_{{"ProjectOpenWorker", platform::ThreadRole::Normal, {}, {}}};
};

} // namespace sonavirex::ui
