/*
 * Puts a checkable export action and a source submenu into the given menu, and runs one recording
 * at a time from them. Starting works out the export settings on the window thread. It then posts
 * the slow work (the folder check, opening the desktop grabber and the exporter) to a private
 * serial worker, whose reply is queued back to the window thread. While the worker runs, busy_ is
 * set, and start, stop and the delay measurement all return early until the reply clears it.
 * Widget sources are grabbed on the timer into the exporter, and the desktop source feeds the
 * exporter from the grabber's own callback.
 */
#include "ui/screen_recorder_command.h"

#include "app/export/monitor_delay.h"
#include "infra/log/diagnostic_log.h"
#include "video/capture/desktop_grabber.h"
#include "video/capture/pointer_overlay.h"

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

namespace sonavirex::ui {
namespace {

// The result rate assumed while the engine has not reported one.
constexpr double kDefaultResultRate = 24.0;

// Builds the start or the end tip. Any tag other than "start" gives the end text, which uses only
// b, the size, the rate and d. The fixed buffer makes snprintf cut an overlong text at 2047
// characters.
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

// The menu becomes the QObject parent, so Qt deletes this command together with the menu. The
// worker, a thread named "ExportWorker", runs the posted open, close and measurement tasks.
TScreenRecorderCommand::TScreenRecorderCommand(QMenu& menu, SourceWidget widget,
                                               CurrentProject project, std::string export_folder,
                                               ShowTip show_tip)
    : QObject(&menu), widget_(std::move(widget)), project_(std::move(project)),
      show_tip_(std::move(show_tip)),
      worker_(std::make_unique<platform::SerialWorker>(
          platform::ThreadSpec{"ExportWorker", platform::ThreadRole::Normal, {}, {}})) {
    options_.export_folder = std::move(export_folder);
    action_ = menu.addAction("Video Export (Screen Recorder)");
    action_->setObjectName("ActionVideoExport");
    action_->setToolTip("Export Video Start/Stop");
    action_->setCheckable(true);
    // triggered carries the new check state: checking starts an export and unchecking stops it.
    // Either may refuse, and then it sets the check back itself.
    connect(action_, &QAction::triggered, this, [this](bool on) {
        if (on) {
            start();
        } else {
            stop();
        }
    });
    sources_ = menu.addMenu("Video Export Source");
    sources_->setObjectName("MenuVideoExportSource");
    for (const app::ExportSource s : {app::ExportSource::Desktop, app::ExportSource::Window,
                                      app::ExportSource::VideoWindow, app::ExportSource::Picture}) {
        QAction* item = sources_->addAction(app::exportSourceName(s));
        item->setCheckable(true);
        // Each item captures its own source. After the choice, the changed_ callback, if set,
        // receives the whole options, not only the source.
        connect(item, &QAction::triggered, this, [this, s] {
            setSource(s);
            if (changed_) {
                changed_(options_);
            }
        });
    }
    // Runs once the items exist, so the check marks and the desktop item's enabled state match the
    // options.
    refreshSourceMenu();
    QAction* delay = menu.addAction("Video Export Sound Delay");
    delay->setObjectName("ActionVideoExportSoundDelay");
    delay->setToolTip(
        "Measure how late the output's sound reaches the export (plays three clicks)");
    connect(delay, &QAction::triggered, this, [this] { measureSoundDelay(); });
    // Only widget sources start this timer; each tick grabs one frame.
    connect(&timer_, &QTimer::timeout, this, &TScreenRecorderCommand::grabFrame);
}

// The timer stops first so no grab runs during teardown, and a running grabber and exporter are
// stopped here on the window thread. The worker is destroyed in the body, before any member.
// Queued replies hold only a QPointer to this object and do nothing once it is gone.
TScreenRecorderCommand::~TScreenRecorderCommand() {
    timer_.stop();
    if (grabber_) {
        grabber_->stop();
    }
    if (exporter_ && exporter_->running()) {
        exporter_->stop();
    }
    worker_.reset();
}

void TScreenRecorderCommand::setOptions(const app::ScreenRecorderOptions& options) {
    options_ = options;
    refreshSourceMenu();
}

void TScreenRecorderCommand::setSource(app::ExportSource source) {
    options_.source = source;
    refreshSourceMenu();
}

void TScreenRecorderCommand::refreshSourceMenu() {
    // The desktop is offered where the program shows on an X display.
    const bool desktop = !video::DesktopGrabber::currentDisplay().empty();
    // With no display, a stored Desktop choice falls back to Window, so the menu never shows a
    // disabled source as the checked one.
    if (options_.source == app::ExportSource::Desktop && !desktop) {
        options_.source = app::ExportSource::Window;
    }
    // Items are matched to sources by their text, so their captions must stay equal to
    // exportSourceName.
    for (QAction* item : sources_->actions()) {
        const bool is_desktop = item->text() == app::exportSourceName(app::ExportSource::Desktop);
        item->setEnabled(!is_desktop || desktop);
        item->setChecked(item->text() == app::exportSourceName(options_.source));
    }
}

std::string TScreenRecorderCommand::currentSink() const {
    if (!sink_.empty()) {
        return sink_;
    }
    // With neither set, the empty string is passed on as the sink.
    return output_ ? output_() : std::string();
}

void TScreenRecorderCommand::start() {
    // A second start while recording, or while the worker is busy, is ignored.
    if (running_ || busy_) {
        return;
    }
    const app::ExportSource source = options_.source;
    const std::string& folder = options_.export_folder;
    const std::string display = video::DesktopGrabber::currentDisplay();
    QWidget* widget = widget_ && source != app::ExportSource::Desktop ? widget_(source) : nullptr;
    // Desktop needs a display name, and every other source needs the callback to return a widget.
    // On failure the action, which the click already checked, is unchecked.
    if (source == app::ExportSource::Desktop ? display.empty() : widget == nullptr) {
        action_->setChecked(false);
        show_tip_("Nothing to record for this source", true, 3000);
        return;
    }
    // Reset so nothing from the previous export carries over. For the desktop source, the worker
    // fills in the size once the grabber is open.
    settings_ = app::ScreenExportSettings{};
    if (widget != nullptr) {
        // The capture rectangle: the widget in physical pixels, within the
        // screen, even sides.
        const QScreen* screen =
            widget->screen() != nullptr ? widget->screen() : QGuiApplication::primaryScreen();
        const double scale = widget->devicePixelRatioF();
        // Multiplying a QSize by a ratio rounds each side: a 1920x1080 screen at ratio 1.5 gives
        // 2880x1620. Without a screen, the widget's own size stands in.
        const QSize screen_size =
            screen != nullptr ? screen->size() * scale : widget->size() * scale;
        const app::CaptureRect rect =
            app::captureRect(app::CaptureRect{0, 0, widget->width(), widget->height()},
                             screen_size.width(), screen_size.height(), scale);
        settings_.width = rect.width;
        settings_.height = rect.height;
    }
    // A missing project callback passes an empty name.
    settings_.path = app::exportFileName(folder, project_ ? project_() : "");
    settings_.frame_rate = app::exportFrameRate(options_.frame_rate_setting,
                                                result_rate_ ? result_rate_() : kDefaultResultRate);
    settings_.sink = currentSink();
    // The delay is looked up for the sink chosen just above, so the sink must be set first.
    settings_.sound_delay_s = app::soundDelayFor(options_, settings_.sink);
    settings_.encoder = options_.encoder;
    settings_.threads = options_.threads;
    settings_.quality = options_.quality;
    recording_ = source;
    // Each run gets a fresh exporter. A grabber or pointer overlay left from an earlier run is
    // dropped here.
    exporter_ = std::make_shared<app::ScreenExport>();
    grabber_.reset();
    window_pointer_.reset();
    // Only the middle field follows the options; the other two are fixed to true.
    const video::PointerLook look{true, options_.cursor_shadow, true};
    if (source == app::ExportSource::Desktop) {
        grabber_ = std::make_shared<video::DesktopGrabber>();
        grabber_->setPointerLook(look);
    } else if (source != app::ExportSource::Picture && !display.empty() &&
               QGuiApplication::platformName() == "xcb") {
        // The rendered picture is shown without the pointer; the windows
        // as the user sees them, with it.
        window_pointer_ = std::make_unique<video::PointerOverlay>();
        window_pointer_->setLook(look);
        // If the overlay cannot open the display, the export goes on without a drawn pointer.
        if (!window_pointer_->open(display)) {
            window_pointer_.reset();
        }
    }
    // Both flags are set before posting, so the action reads as running and further clicks are
    // held off until the reply arrives.
    busy_ = true;
    running_ = true;
    QPointer<TScreenRecorderCommand> self(this);
    // Local copies of the shared pointers keep the exporter and grabber alive in the worker, even
    // if the members are reset meanwhile.
    auto exporter = exporter_;
    auto grabber = grabber_;
    // settings is captured by value and made mutable because the worker writes the desktop size
    // into its copy. The reply then hands that copy back to settings_.
    worker_->post([self, exporter, grabber, display, settings = settings_, folder,
                   min_mb = options_.min_disk_space_mb, space = space_]() mutable {
        // The folder's refusal stays longer than the other failures.
        std::string error = app::exportFolderRefusal(folder, min_mb, space);
        // The longer tip time depends on the folder check alone. A later grabber or exporter
        // failure shows for 3000 ms.
        const int tip_ms = error.empty() ? 3000 : 4000;
        bool ok = error.empty();
        if (ok && grabber) {
            // The whole screen, its sides made even (rounded down at the edges).
            ok = grabber->open(display, 0, 0, 0, 0, settings.frame_rate, true, error);
            if (ok) {
                const app::CaptureRect rect =
                    app::captureRect(app::CaptureRect{0, 0, grabber->width(), grabber->height()},
                                     grabber->width(), grabber->height(), 1.0);
                settings.width = rect.width;
                settings.height = rect.height;
            }
        }
        // If the grabber failed to open, the exporter is not started at all.
        ok = ok && exporter->start(settings, error);
        if (ok && grabber) {
            // Desktop frames go from the grabber's callback straight into the exporter, with no
            // timer and no window thread involved.
            ok = grabber->start([exporter](const uint32_t* pixels, int w, int h, int stride) {
                exporter->pushFrame(pixels, w, h, stride);
            });
            if (!ok) {
                exporter->stop();
                error = "the desktop capture could not start";
            }
        }
        // Closes a grabber that opened but whose later step failed.
        if (!ok && grabber) {
            grabber->stop();
        }
        // The reply is queued to the application object, so it runs on the window thread. self is
        // checked first, because the command may have been deleted while the worker ran.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, ok, error, tip_ms, settings] {
                if (self.isNull()) {
                    return;
                }
                self->busy_ = false;
                if (!ok) {
                    self->running_ = false;
                    self->action_->setChecked(false);
                    self->show_tip_(error, true, tip_ms);
                    return;
                }
                self->settings_ = settings;
                if (self->recording_ != app::ExportSource::Desktop) {
                    // The interval is in whole milliseconds: 24 fps gives 41 ms, about 24.4 ticks
                    // a second.
                    self->timer_.start(1000 / settings.frame_rate);
                }
                if (self->options_.show_info) {
                    self->show_tip_(text("start", settings.path,
                                         app::exportSourceName(self->recording_), settings.width,
                                         settings.height, settings.frame_rate, settings.encoder,
                                         app::postProcessName(self->options_.post_process)),
                                    false, 2000);
                }
            },
            Qt::QueuedConnection);
    });
}

void TScreenRecorderCommand::grabFrame() {
    // No frame is pushed while the exporter is opening or closing, or when there is no exporter.
    if (!running_ || busy_ || !exporter_) {
        return;
    }
    // The widget is asked for again on each tick. A source whose widget is gone just skips frames.
    QWidget* widget = widget_ ? widget_(recording_) : nullptr;
    if (widget == nullptr) {
        return;
    }
    // ARGB32 makes each pixel one 32-bit word, so the stride in pixels is bytesPerLine divided by
    // 4.
    QImage picture = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    if (window_pointer_) {
        // The widget's corner on the screen, in the picture's (physical) pixels.
        const QPoint corner = widget->mapToGlobal(QPoint(0, 0)) * widget->devicePixelRatioF();
        window_pointer_->draw(video::PixelTarget{reinterpret_cast<uint32_t*>(picture.bits()),
                                                 picture.width(), picture.height(),
                                                 int(picture.bytesPerLine() / 4)},
                              corner.x(), corner.y());
    }
    exporter_->pushFrame(reinterpret_cast<const uint32_t*>(picture.constBits()), picture.width(),
                         picture.height(), int(picture.bytesPerLine() / 4));
}

void TScreenRecorderCommand::stop() {
    // A click while idle or busy is undone by setting the check back to the real running state.
    if (!running_ || busy_) {
        action_->setChecked(running_);
        return;
    }
    // Stopping the timer first means no further ticks arrive for the closing export.
    timer_.stop();
    busy_ = true;
    QPointer<TScreenRecorderCommand> self(this);
    auto exporter = exporter_;
    auto grabber = grabber_;
    worker_->post([self, exporter, grabber] {
        // The grabber stops before the exporter, so its callback no longer pushes frames into a
        // closing export.
        if (grabber) {
            grabber->stop();
        }
        const app::ScreenExportResult result = exporter->stop();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, result] {
                if (!self.isNull()) {
                    self->finished(result);
                }
            },
            Qt::QueuedConnection);
    });
}

bool TScreenRecorderCommand::measureSoundDelay() {
    // Refused while recording or while the worker is busy. The busy_ flag set below in turn keeps
    // start away until the measurement replies.
    if (running_ || busy_) {
        return false;
    }
    busy_ = true;
    QPointer<TScreenRecorderCommand> self(this);
    // The sink is fixed at the click, and the delay is stored under that sink even if the output
    // changes meanwhile.
    worker_->post([self, sink = currentSink()] {
        const app::SoundDelay delay = app::measureSoundDelayOnNewOutput(sink);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, delay, sink] {
                if (self.isNull()) {
                    return;
                }
                self->busy_ = false;
                if (!delay.ok) {
                    self->show_tip_("Sound delay not measured: " + delay.error, true, 3000);
                    return;
                }
                app::setSoundDelay(self->options_, sink, delay.delay_s);
                if (self->changed_) {
                    self->changed_(self->options_);
                }
                char text[128];
                // %.0f rounds the milliseconds: 0.0834 s shows as "83 ms".
                std::snprintf(text, sizeof text, "Video Export Sound Delay: %.0f ms",
                              delay.delay_s * 1000.0);
                self->show_tip_(text, false, 3000);
            },
            Qt::QueuedConnection);
    });
    return true;
}

void TScreenRecorderCommand::finished(const app::ScreenExportResult& result) {
    // Clears the flags set by stop and keeps the result for lastResult. It also drops the capture
    // helpers so the next start builds new ones.
    busy_ = false;
    running_ = false;
    last_ = result;
    grabber_.reset();
    window_pointer_.reset();
    action_->setChecked(false);
    if (!result.ok) {
        show_tip_(result.error, true, 3000);
        return;
    }
    const char* action = app::postProcessName(options_.post_process);
    if (options_.show_info) {
        // settings_ still holds what the start reply stored, so the end tip shows the recorded
        // size and rate.
        show_tip_(text("end", result.path, app::exportSourceName(recording_), settings_.width,
                       settings_.height, settings_.frame_rate, "", action),
                  false, 2000);
    }
    const std::string address = app::postProcessTarget(options_.post_process, result.path);
    // An empty target means the chosen action opens nothing.
    if (address.empty()) {
        return;
    }
    log("Export Post Process Action: %s '%s'\n", action, address.c_str());
    // A set open callback takes the place of QDesktopServices.
    if (open_) {
        open_(address);
    } else {
        QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
    }
}

} // namespace sonavirex::ui
