// The main window's GPU side: the optimisation dialog and its button, the
// GPU load meter and the GFLOPS label.

#include "infra/log/diagnostic_log.h"
#include "ui/form_gpu_optimization.h"
#include "ui/form_halcyra.h"
#include "ui/load_meter.h"
#include "ui/playback_panel.h"
#include "ui/processor_button.h"

#include <QLabel>
#include <QToolButton>

namespace sonavirex::ui {
namespace {

std::optional<engine::GpuKind> gpuKindOf(gpu::MathProcessor processor) {
    switch (processor) {
    case gpu::MathProcessor::Cuda:
        return engine::GpuKind::Cuda;
    case gpu::MathProcessor::OpenCl:
        return engine::GpuKind::OpenCl;
    default:
        return std::nullopt;
    }
}

} // namespace

bool TFormHalcyra::framesFlowing() const {
    return session_->controller().realTimeRunning() ||
           playback_->transport().state() == app::PlaybackState::Playing;
}

TFormGpuOptimization* TFormHalcyra::openGpuOptimization() {
    if (optimization_ != nullptr) {
        optimization_->raise();
        return optimization_;
    }
    const std::optional<engine::GpuKind> kind = gpuKindOf(processor_->selection().current());
    if (!kind || !framesFlowing()) {
        return nullptr;
    }
    // The engine that maps now: the project's while one plays, else the live one.
    app::WithEngine with;
    if (analysingProject()) {
        app::PlaybackPlayer* player = &playback_->player();
        with = [player](const std::function<void(engine::AcousticEngine&)>& use) {
            return player->withEngine(use);
        };
    } else {
        app::LiveEngineHost* host = &session_->engineHost();
        with = [host](const std::function<void(engine::AcousticEngine&)>& use) {
            return host->withEngine(use);
        };
    }
    auto target = std::make_unique<app::EngineTuningTarget>(with, *kind);
    if (!target->present()) {
        log("GPU optimization: the back-end is not installed\n");
        return nullptr;
    }
    const engine::GpuKind other_kind =
        *kind == engine::GpuKind::OpenCl ? engine::GpuKind::Cuda : engine::GpuKind::OpenCl;
    auto other = std::make_unique<app::EngineTuningTarget>(with, other_kind);
    tuning_target_ = std::move(target);
    tuning_other_ = std::move(other);
    optimization_ = new TFormGpuOptimization(
        *tuning_target_, tuning_other_->present() ? tuning_other_.get() : nullptr,
        tuning_target_->subject(), [this] { return framesFlowing(); }, this);
    optimization_->setAttribute(Qt::WA_DeleteOnClose);
    optimization_->setWindowModality(Qt::WindowModal);
    connect(optimization_, &TFormGpuOptimization::closed, this,
            [this] { gpuOptimizationClosed(); });
    // The targets stay until the dialog's model is gone (it leaves no trial running).
    connect(optimization_, &QObject::destroyed, this, [this] {
        optimization_ = nullptr;
        tuning_target_.reset();
        tuning_other_.reset();
    });
    optimization_->show();
    return optimization_;
}

void TFormHalcyra::gpuOptimizationClosed() {
    const gpu::OptimizationState state = optimization_->model().state();
    log("GPU optimization closed (%s)\n", state == gpu::OptimizationState::Saved ? "sizes stored"
                                          : state == gpu::OptimizationState::NoData
                                              ? "no frames"
                                              : "sizes unchanged");
    stored_sizes_key_ = -1; // the button's glyph is asked again
}

void TFormHalcyra::pushPlaybackGpu() {
    app::LiveEngineHost& host = session_->engineHost();
    app::GpuInstallChoice choice = host.gpuChoice();
    // A back-end failing on a project's frame is dropped by its engine,
    // which maps on the CPU from then on; the live session is not told.
    choice.onFrameFailure = nullptr;
    playback_->player().setGpuChoice(choice, host.selectedProcessor());
}

QString TFormHalcyra::gflopsText() const {
    return gflops_->text();
}

void TFormHalcyra::refreshGpuIndicators(bool running) {
    const gpu::MathProcessor current = processor_->selection().current();
    const std::optional<engine::GpuKind> kind = gpuKindOf(current);
    app::LiveEngineHost& host = session_->engineHost();
    // The project's engine maps on the processor the button chose.
    app::PlaybackPlayer& player = playback_->player();
    if (player.selectedProcessor() != host.selectedProcessor()) {
        player.selectProcessor(host.selectedProcessor());
    }

    // GPU meter: while frames arrive and a GPU maps; the figures are the
    // project's engine's while one is shown, else the live one's.
    const bool project = analysingProject();
    const bool active = running && kind.has_value();
    const double margin = project ? player.gpuRatio() : host.gpuRatio();
    gpu_meter_->setVisible(kind.has_value());
    gpu_meter_->setEnabled(active);
    gpu_meter_->setPercent(active && margin > 0.0001 ? int(gpu::overloadPercent(margin) + 0.5) : 0);

    // GFLOPS: smoothed per processor, a new map at a time.
    if (int(current) != gflops_processor_) {
        gflops_processor_ = int(current);
        gflops_smoother_.reset();
    }
    // Maps are counted per engine: the project's count is told apart by its top bit.
    const uint64_t frame =
        project ? (player.mapCount() | (uint64_t(1) << 63)) : host.lastPeak().frame;
    if (frame != gflops_frame_) {
        gflops_frame_ = frame;
        gflops_smoother_.update(project ? player.mapGflops() : host.mapGflops());
    }
    const QString text = QString::fromStdString(gflops_smoother_.text());
    if (text != gflops_->text()) {
        gflops_->setText(text);
    }

    // The optimisation button and menu items.
    const bool can_tune = kind.has_value() && framesFlowing();
    optimize_button_->setVisible(kind.has_value());
    optimize_button_->setEnabled(can_tune);
    optimize_action_->setEnabled(can_tune);
    processor_->setOptimizationEnabled(can_tune);
    if (kind) {
        // Whether tuned sizes are stored, for the engine that maps (the
        // project's while one is shown): asked again after a build or a tuning.
        const uint64_t builds = project ? player.builds() : host.builds();
        const int64_t key = int64_t(builds) * 8 + int64_t(current) * 2 + (project ? 1 : 0);
        if (key != stored_sizes_key_) {
            stored_sizes_key_ = key;
            const bool stored = project ? player.gpuSizesStored(*kind) : host.gpuSizesStored(*kind);
            optimize_button_->setText(stored ? "GPU Tuned" : "GPU Tune");
            optimize_button_->setToolTip(stored ? "GPU Optimization: tuned sizes in use"
                                                : "GPU Optimization: not tuned yet");
        }
    }
}

} // namespace sonavirex::ui
