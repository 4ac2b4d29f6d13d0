/*
 * Opens a project off the window's thread: open posts ProjectOpening::prepare to the worker, and
 * the prepared result comes back as a queued call to finish. finish lets ProjectOpening adopt it,
 * shows the tip, rebuilds the Recent menu and calls the opened handler.
 */
#include "ui/project_open_menu.h"

#include <QAction>
#include <QFileDialog>
#include <QMenu>
#include <QWidget>
#include <memory>

namespace sonavirex::ui {

TProjectOpenMenu::TProjectOpenMenu(QWidget& window, QMenu& file_menu, ShowTip show_tip)
    : QObject(&window), window_(window), show_tip_(std::move(show_tip)) {
    QAction* open_action = file_menu.addAction("Open Project...");
    open_action->setObjectName("ActionOpenProject");
    open_action->setShortcut(QKeySequence::Open);
    connect(open_action, &QAction::triggered, this, &TProjectOpenMenu::chooseFile);
    recent_ = file_menu.addMenu("Recent Projects");
    recent_->setObjectName("MenuRecentProjects");
    refreshRecent();
}

void TProjectOpenMenu::chooseFile() {
    // The dialog runs its own event loop; the window's timers go on.
    auto* dialog = new QFileDialog(&window_, "Open Project", QString(), app::kProjectFileFilter);
    dialog->setObjectName("OpenProjectDialog");
    dialog->setFileMode(QFileDialog::ExistingFile);
    // WA_DeleteOnClose frees the dialog once it closes; open() shows it without blocking.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this,
            [this](const QString& path) { open(path.toStdString()); });
    dialog->open();
}

void TProjectOpenMenu::open(const std::string& path) {
    // Counted before posting and uncounted in finish, on either path.
    ++pending_;
    const bool posted = worker_.post([this, path] {
        // Held by shared_ptr so the queued lambda can be copied without copying the prepared
        // project.
        auto prepared = std::make_shared<app::PreparedProject>(app::ProjectOpening::prepare(path));
        QMetaObject::invokeMethod(
            this, [this, prepared] { finish(std::move(*prepared)); }, Qt::QueuedConnection);
    });
    if (!posted) {
        // No worker thread (the system gave none): read here rather than not at all.
        finish(app::ProjectOpening::prepare(path));
    }
}

void TProjectOpenMenu::finish(app::PreparedProject prepared) {
    --pending_;
    // Copied before prepared is moved into adopt.
    const std::string path = prepared.path;
    const app::OpeningResult result = opening_.adopt(std::move(prepared));
    show_tip_(result.tip, !result.opened);
    // Rebuilt after adopt, so the menu shows the recent list as adopt left it.
    refreshRecent();
    if (result.opened && opened_) {
        opened_(path);
    }
}

void TProjectOpenMenu::setRecent(std::vector<std::string> paths) {
    opening_.setRecent(std::move(paths));
    refreshRecent();
}

void TProjectOpenMenu::refreshRecent() {
    // clear deletes the old entries with their connections; each new entry captures its own path
    // by value.
    recent_->clear();
    for (const std::string& path : opening_.recent()) {
        QAction* entry = recent_->addAction(QString::fromStdString(path));
        connect(entry, &QAction::triggered, this, [this, path] { open(path); });
    }
    recent_->setEnabled(!opening_.recent().empty());
}

} // namespace sonavirex::ui
