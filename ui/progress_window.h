#pragma once

// A small window that shows the progress of one long file job (packing a
// container, exporting segments) and offers Cancel. The job runs on a worker
// the caller owns; it reports its percent through a callback that stores it
// and posts a queued call to this window, and learns of a cancel from the
// callback's result. The window thread never waits: it only reads what was
// posted. When the job ends its outcome is handed to the done handler on the
// window thread and the window hides.
//
// The window may go before its job ends: the job then sees a cancel at its
// next report, and nothing more is posted to the window.

#include "platform/serial_worker.h"

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

namespace sonavirex::ui {

class TProgressWindow : public QDialog {
    Q_OBJECT
public:
    struct Outcome {
        bool ok = false;
        std::string message;
    };
    // progress(percent) returns false once the user cancelled.
    using Progress = std::function<bool(int percent)>;
    using Job = std::function<Outcome(const Progress& progress)>;
    using Done = std::function<void(const Outcome& outcome)>;

    TProgressWindow(const QString& title, const QString& text, QWidget* parent);
    ~TProgressWindow() override;

    // Shows the window and posts the job to worker; false (nothing shown)
    // while a job runs or when the worker takes no jobs.
    bool start(platform::SerialWorker& worker, Job job, Done done);
    bool running() const { return running_; }
    void setText(const QString& text);
    QString text() const;
    // Asks the running job to stop (the Cancel button).
    void cancel();
    int percent() const;
    QPushButton& cancelButton() { return *cancel_; }

    void reject() override; // Escape: cancels while a job runs, instead of hiding

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Shared;

    void showPercent(int percent);
    void finish(const Outcome& outcome);

    QLabel* text_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
    std::shared_ptr<Shared> shared_; // with the running job
    Done done_;
    bool running_ = false;
};

} // namespace sonavirex::ui
