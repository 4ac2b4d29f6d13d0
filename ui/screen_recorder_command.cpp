#include "ui/screen_recorder_command.h"

#include "infra/log/diagnostic_log.h"

#include <QAction>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QUrl>
#include <QWidget>
#include <cstdio>
#include <sys/statvfs.h>
#include <unistd.h>

namespace sonavirex::ui {
namespace {

constexpr int kDefaultRate = 25;

std::string text(const char* format_tag, const std::string& a, const std::string& b, int w, int h,
                 int rate, const std::string& c, const std::string& d) {
    char buffer[2048];
    if (std::string(format_tag) == "start") {
        std::snprintf(buffer, sizeof buffer,
                      "Video Export Started '%s'!\n%s (%ix%i@%ifps)\nEncoder: %s\nExport Post "
                      "Process Action: %s",
                      a.c_str(), b.c_str(), w, h, rate, c.c_str(), d.c_str());
    } else {
        std::snprintf(buffer, sizeof buffer, "Video Export Ended!\n%s (%ix%i@%ifps)\nAction: %s",
                      b.c_str(), w, h, rate, d.c_str());
    }
    return buffer;
}

} // namespace

TScreenRecorderCommand::TScreenRecorderCommand(QMenu& menu, SourceWidget widget,
                                               CurrentProject project, std::string export_folder,
                                               ShowTip show_tip)
    : QObject(&menu), widget_(std::move(widget)), project_(std::move(project)),
      folder_(std::move(export_folder)), show_tip_(std::move(show_tip)),
      worker_(std::make_unique<platform::SerialWorker>(
          platform::ThreadSpec{"ExportWorker", platform::ThreadRole::Normal, {}, {}})) {
    action_ = menu.addAction("Video Export (Screen Recorder)");
    action_->setObjectName("ActionVideoExport");
    action_->setToolTip("Export Video Start/Stop");
    action_->setCheckable(true);
    connect(action_, &QAction::triggered, this, [this](bool on) {
        if (on) {
            start();
        } else {
            stop();
        }
    });
    QMenu* sources = menu.addMenu("Video Export Source");
    for (const app::ExportSource s : {app::ExportSource::Desktop, app::ExportSource::Window,
                                      app::ExportSource::VideoWindow, app::ExportSource::Picture}) {
        QAction* item = sources->addAction(app::exportSourceName(s));
        item->setCheckable(true);
        item->setChecked(s == source_);
        // The desktop needs the screen grabber, which this build leaves out.
        item->setEnabled(s != app::ExportSource::Desktop);
        connect(item, &QAction::triggered, this, [this, s, sources] {
            source_ = s;
            for (QAction* other : sources->actions()) {
                other->setChecked(other->text() == app::exportSourceName(s));
            }
        });
    }
    connect(&timer_, &QTimer::timeout, this, &TScreenRecorderCommand::grabFrame);
}

TScreenRecorderCommand::~TScreenRecorderCommand() {
    timer_.stop();
    if (exporter_ && exporter_->running()) {
        exporter_->stop();
    }
    worker_.reset();
}

void TScreenRecorderCommand::start() {
    if (running_ || busy_) {
        return;
    }
    QWidget* widget = widget_ ? widget_(source_) : nullptr;
    if (widget == nullptr) {
        action_->setChecked(false);
        show_tip_("Nothing to record for this source", true, 3000);
        return;
    }
    struct statvfs stats {};
    const bool readable = ::statvfs(folder_.c_str(), &stats) == 0;
    const double free_gb =
        readable ? double(stats.f_bavail) * double(stats.f_frsize) / 1073741824.0 : 0.0;
    if (!readable || ::access(folder_.c_str(), W_OK) != 0) {
        char tip[600];
        std::snprintf(tip, sizeof tip, "Export Folder '%s' is Read Only!\nFree Space: %.1fGB\n",
                      folder_.c_str(), free_gb);
        action_->setChecked(false);
        show_tip_(tip, true, 4000);
        return;
    }
    // The capture rectangle: the widget in physical pixels, within the screen, even sides.
    const QScreen* screen =
        widget->screen() != nullptr ? widget->screen() : QGuiApplication::primaryScreen();
    const double scale = widget->devicePixelRatioF();
    const QSize screen_size = screen != nullptr ? screen->size() * scale : widget->size() * scale;
    const app::CaptureRect rect =
        app::captureRect(app::CaptureRect{0, 0, widget->width(), widget->height()},
                         screen_size.width(), screen_size.height(), scale);
    settings_ = app::ScreenExportSettings{};
    settings_.path = app::exportFileName(folder_, project_ ? project_() : "");
    settings_.width = rect.width;
    settings_.height = rect.height;
    settings_.frame_rate = app::exportFrameRate(kDefaultRate, 0.0);
    settings_.sink = sink_;
    exporter_ = std::make_shared<app::ScreenExport>();
    busy_ = true;
    running_ = true;
    QPointer<TScreenRecorderCommand> self(this);
    auto exporter = exporter_;
    const app::ScreenExportSettings settings = settings_;
    worker_->post([self, exporter, settings] {
        std::string error;
        const bool ok = exporter->start(settings, error);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, ok, error] {
                if (self.isNull()) {
                    return;
                }
                self->busy_ = false;
                if (!ok) {
                    self->running_ = false;
                    self->action_->setChecked(false);
                    self->show_tip_(error, true, 3000);
                    return;
                }
                self->timer_.start(1000 / self->settings_.frame_rate);
                self->show_tip_(text("start", self->settings_.path,
                                     app::exportSourceName(self->source_), self->settings_.width,
                                     self->settings_.height, self->settings_.frame_rate,
                                     self->settings_.encoder, app::postProcessName(0)),
                                false, 2000);
            },
            Qt::QueuedConnection);
    });
}

void TScreenRecorderCommand::grabFrame() {
    if (!running_ || busy_ || !exporter_) {
        return;
    }
    QWidget* widget = widget_ ? widget_(source_) : nullptr;
    if (widget == nullptr) {
        return;
    }
    const QImage picture = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    exporter_->pushFrame(reinterpret_cast<const uint32_t*>(picture.constBits()), picture.width(),
                         picture.height(), int(picture.bytesPerLine() / 4));
}

void TScreenRecorderCommand::stop() {
    if (!running_ || busy_) {
        action_->setChecked(running_);
        return;
    }
    timer_.stop();
    busy_ = true;
    QPointer<TScreenRecorderCommand> self(this);
    auto exporter = exporter_;
    worker_->post([self, exporter] {
        const app::ScreenExportResult result = exporter->stop();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, result] {
                if (self.isNull()) {
                    return;
                }
                self->busy_ = false;
                self->running_ = false;
                self->last_ = result;
                self->action_->setChecked(false);
                if (!result.ok) {
                    self->show_tip_(result.error, true, 3000);
                    return;
                }
                self->show_tip_(text("end", result.path, app::exportSourceName(self->source_),
                                     self->settings_.width, self->settings_.height,
                                     self->settings_.frame_rate, "", app::postProcessName(0)),
                                false, 2000);
            },
            Qt::QueuedConnection);
    });
}

} // namespace sonavirex::ui
