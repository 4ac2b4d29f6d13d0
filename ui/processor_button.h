#pragma once

// The math-processor button of the main window: its text names the
// processor that maps (CPU, CUDA, OpenCL), a click moves to the next
// available one (CPU → CUDA → OpenCL → CPU), its hint lists the processors
// and its menu picks one. It reads the engine host's installation report on
// every refresh, so a back-end that failed drops out and the button goes
// back to the CPU. Window thread.

#include "app/live/live_engine_host.h"
#include "gpu/selection/math_processor.h"

#include <QToolButton>
#include <functional>

class QAction;

namespace sonavirex::ui {

class TProcessorButton final : public QToolButton {
public:
    TProcessorButton(app::LiveEngineHost& host, gpu::ProcessorSelection selection, QWidget* parent);

    // Reads what is installed and what mapped; called from the window's timer.
    void refresh();
    // New enable and selection flags (Setup); the installed back-ends stay
    // as the last build reported them.
    void setSelection(const gpu::ProcessorSelection& selection);
    // The flags to save ("OpenCL", "Cuda").
    const gpu::ProcessorSelection& selection() const { return selection_; }
    // "CPU", "GPU: OpenCL #1 'name'": what mapped the last map.
    QString mappedText() const;
    // The menu's "GPU Optimization ..." item: what it opens, and whether it
    // can (a GPU maps and frames arrive).
    void setOptimizationHandler(std::function<void()> handler) {
        optimization_handler_ = std::move(handler);
    }
    void setOptimizationEnabled(bool enabled);

private:
    void choose(gpu::MathProcessor processor);
    void apply();

    app::LiveEngineHost& host_;
    gpu::ProcessorSelection selection_;
    gpu::ProcessorNames names_;
    QAction* cpu_ = nullptr;
    QAction* cuda_ = nullptr;
    QAction* opencl_ = nullptr;
    QAction* optimize_ = nullptr;
    std::function<void()> optimization_handler_;
};

} // namespace sonavirex::ui
