/*
 * Adds a menu entry that packs the open loose project into a container file beside it, on a worker
 * thread this object owns. refresh sets the caption and enablement from the current path: on
 * construction, each time the menu opens and after each conversion. convert checks again, refuses
 * to overwrite, and hands the packing to a progress window that is created once and reused.
 */
#include "ui/project_convert_command.h"

#include "storage/container/project_container.h"
#include "storage/session/project_paths.h"
#include "ui/progress_window.h"

#include <QAction>
#include <QMenu>
#include <QWidget>
#include <filesystem>

namespace sonavirex::ui {
namespace {

namespace fs = std::filesystem;

// Loose means the extension maps to the Settings member; an empty path, meaning no project, is
// never loose.
bool isLooseProject(const std::string& path) {
    return !path.empty() && storage::memberForExtension(fs::path(path).extension().string()) ==
                                storage::ProjectMember::Settings;
}

} // namespace

TProjectConvertCommand::TProjectConvertCommand(QWidget& window, QMenu& menu, CurrentProject current,
                                               ShowTip show_tip)
    : QObject(&window), window_(window), current_(std::move(current)),
      show_tip_(std::move(show_tip)),
      worker_(std::make_unique<platform::SerialWorker>(
          platform::ThreadSpec{"ContainerWorker", platform::ThreadRole::Normal, {}, {}})) {
    action_ = menu.addAction(QString::fromStdString(caption("")));
    action_->setObjectName("ActionConvertProject");
    connect(action_, &QAction::triggered, this, &TProjectConvertCommand::convert);
    connect(&menu, &QMenu::aboutToShow, this, &TProjectConvertCommand::refresh);
    refresh();
}

TProjectConvertCommand::~TProjectConvertCommand() {
    if (progress_ != nullptr) {
        progress_->cancel();
    }
    worker_->stop();
    // With the window go the outcome calls still queued to it, which would
    // reach this object.
    delete progress_;
    progress_ = nullptr;
}

// With name "Demo": Convert 'Demo.SXProj' to 'Demo.Sonavirex; with "" the entry reads Convert
// '.SXProj' to '.Sonavirex.
std::string TProjectConvertCommand::caption(const std::string& name) {
    return "Convert '" + name + ".SXProj' to '" + name + ".Sonavirex";
}

bool TProjectConvertCommand::running() const {
    return progress_ != nullptr && progress_->running();
}

void TProjectConvertCommand::refresh() {
    const std::string path = current_ ? current_() : std::string();
    const bool loose = isLooseProject(path);
    action_->setText(QString::fromStdString(caption(loose ? fs::path(path).stem().string() : "")));
    action_->setEnabled(loose && !running());
}

void TProjectConvertCommand::convert() {
    // Refreshed first, since the project may have changed since the menu was last shown.
    refresh();
    const std::string path = current_ ? current_() : std::string();
    if (!isLooseProject(path) || running()) {
        return;
    }
    // For "/p/Demo.SXProj": base "/p/Demo", name "Demo.Sonavirex".
    const std::string base = fs::path(path).replace_extension().string();
    const std::string name = fs::path(path).stem().string() + ".Sonavirex";
    std::error_code ec;
    // An error while checking counts as not existing, since exists then returns false.
    if (fs::exists(base + ".Sonavirex", ec)) {
        show_tip_("'" + name + "' exists: it is not replaced", true);
        return;
    }
    if (progress_ == nullptr) {
        progress_ = new TProgressWindow(kTitle, "", &window_);
        // Qt::Window makes the child a separate top-level window; it is kept and reused for later
        // conversions.
        progress_->setWindowFlag(Qt::Window);
    }
    progress_->setText(QString::fromStdString(caption(fs::path(path).stem().string())));
    const bool started = progress_->start(
        *worker_,
        [base](const TProgressWindow::Progress& progress) {
            const bool ok = storage::createContainer(base, base, progress);
            return TProgressWindow::Outcome{ok, ok ? "" : "see the log"};
        },
        [this, name](const TProgressWindow::Outcome& outcome) {
            show_tip_(outcome.ok ? "Convert to '" + name + "' successful!"
                                 : "Convert to '" + name + "' failed!",
                      !outcome.ok);
            refresh();
        });
    if (!started) {
        show_tip_("Convert to '" + name + "' failed!", true);
    }
    // Disables the entry while the conversion runs; the done handler's refresh enables it again.
    refresh();
}

} // namespace sonavirex::ui
