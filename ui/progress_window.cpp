/*
 * Runs one job on a caller's worker while this dialog shows its percent and a Cancel button. Job
 * and window meet only in a Shared block: the job's progress callback writes the percent, reads
 * the cancel flag and queues showPercent and finally finish through it. Each start makes a fresh
 * block and cuts off the old one.
 */
#include "ui/progress_window.h"

#include "infra/log/diagnostic_log.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

namespace sonavirex::ui {

// What the window and its job share. The job posts to the window only while
// it exists: the window clears its pointer under the lock when it goes.
struct TProgressWindow::Shared {
    std::mutex lock;
    TProgressWindow* window = nullptr; // guarded by lock
    int posted_percent = -1;           // guarded by lock
    std::atomic<bool> cancel{false};
    std::atomic<int> percent{0};

    // Holding the lock across the check and the invokeMethod keeps the destructor from clearing
    // the pointer in between.
    template <typename Call>
    void post(Call call) {
        const std::lock_guard<std::mutex> hold(lock);
        if (window != nullptr) {
            TProgressWindow* target = window;
            QMetaObject::invokeMethod(
                target, [target, call] { call(*target); }, Qt::QueuedConnection);
        }
    }

    void report(int value) {
        percent.store(value);
        const std::lock_guard<std::mutex> hold(lock);
        // Posts only a changed value: reports of 5, 5, 6 queue two calls, for 5 and 6.
        if (window != nullptr && value != posted_percent) {
            posted_percent = value;
            TProgressWindow* target = window;
            QMetaObject::invokeMethod(
                target, [target, value] { target->showPercent(value); }, Qt::QueuedConnection);
        }
    }
};

TProgressWindow::TProgressWindow(const QString& title, const QString& text, QWidget* parent)
    : QDialog(parent) {
    setObjectName("ProgressWindow");
    setWindowTitle(title);
    setModal(false);
    text_ = new QLabel(text, this);
    text_->setObjectName("ProgressText");
    bar_ = new QProgressBar(this);
    bar_->setObjectName("ProgressBar");
    bar_->setRange(0, 100);
    bar_->setValue(0);
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("ProgressCancel");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addWidget(bar_);
    layout->addWidget(cancel_, 0, Qt::AlignRight);
    setMinimumWidth(360);
    connect(cancel_, &QPushButton::clicked, this, &TProgressWindow::cancel);
}

TProgressWindow::~TProgressWindow() {
    if (shared_) {
        // The flag goes first so the job stops at its next progress call; calls already queued are
        // dropped by Qt along with this object, their context.
        shared_->cancel.store(true);
        const std::lock_guard<std::mutex> hold(shared_->lock);
        shared_->window = nullptr;
    }
}

bool TProgressWindow::start(platform::SerialWorker& worker, Job job, Done done) {
    if (running_) {
        return false;
    }
    if (shared_) {
        // A finished job's state: nothing of it posts any more.
        const std::lock_guard<std::mutex> hold(shared_->lock);
        shared_->window = nullptr;
    }
    // The job's lambda holds its own reference, so the block outlives the window if the window
    // goes first.
    shared_ = std::make_shared<Shared>();
    shared_->window = this;
    const std::shared_ptr<Shared> shared = shared_;
    const bool posted = worker.post([shared, job = std::move(job)] {
        const Progress progress = [shared](int percent) {
            shared->report(percent);
            return !shared->cancel.load();
        };
        Outcome outcome;
        // A std::exception from the job becomes a failed outcome with its message, so finish still
        // comes.
        try {
            outcome = job(progress);
        } catch (const std::exception& e) {
            outcome = Outcome{false, e.what()};
        }
        shared->post([outcome](TProgressWindow& window) { window.finish(outcome); });
    });
    if (!posted) {
        shared_.reset();
        return false;
    }
    // Set after the post: finish is a queued call on this thread, so it cannot run before start
    // returns.
    running_ = true;
    done_ = std::move(done);
    bar_->setValue(0);
    cancel_->setEnabled(true);
    show();
    raise();
    return true;
}

void TProgressWindow::cancel() {
    // Only flags the request; the window stays until the job sees the flag and finish arrives.
    if (shared_ && running_) {
        shared_->cancel.store(true);
        cancel_->setEnabled(false);
        log("Progress window: '%s' cancelled\n", windowTitle().toStdString().c_str());
    }
}

void TProgressWindow::setText(const QString& text) {
    text_->setText(text);
}

QString TProgressWindow::text() const {
    return text_->text();
}

int TProgressWindow::percent() const {
    return bar_->value();
}

void TProgressWindow::showPercent(int percent) {
    // A percent still queued when finish ran is ignored.
    if (running_) {
        bar_->setValue(std::clamp(percent, 0, 100));
    }
}

void TProgressWindow::finish(const Outcome& outcome) {
    running_ = false;
    if (outcome.ok) {
        bar_->setValue(100);
    }
    hide();
    if (done_) {
        // Emptied before the call, so a handler that starts the next job keeps the new done
        // handler it passed to start.
        const Done done = std::move(done_);
        done_ = nullptr;
        done(outcome);
    }
}

void TProgressWindow::closeEvent(QCloseEvent* event) {
    if (running_) {
        cancel(); // hides when the job has ended
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TProgressWindow::reject() {
    if (running_) {
        cancel();
        return;
    }
    QDialog::reject();
}

} // namespace sonavirex::ui
