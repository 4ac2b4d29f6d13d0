/*
 * A split tool button that picks the math processor. Clicking the button body steps the selection;
 * the menu picks CPU, CUDA or OpenCL directly. Each change goes through apply(), which tells the
 * host the GPU kind (none for CPU) and then calls refresh(). refresh() rereads the host's install
 * report, hands any change in installed GPUs to the host, and updates the text, tool tip and menu
 * items.
 */
#include "ui/processor_button.h"

#include "ui/gpu_optimization_icon.h"

#include <QAction>
#include <QMenu>
#include <thread>

namespace sonavirex::ui {
namespace {

// Any value other than Cuda or OpenCl reads as CPU.
const char* shortName(gpu::MathProcessor processor) {
    switch (processor) {
    case gpu::MathProcessor::Cuda:
        return "CUDA";
    case gpu::MathProcessor::OpenCl:
        return "OpenCL";
    default:
        return "CPU";
    }
}

} // namespace

TProcessorButton::TProcessorButton(app::LiveEngineHost& host, gpu::ProcessorSelection selection,
                                   QWidget* parent)
    : QToolButton(parent), host_(host), selection_(selection) {
    setObjectName("ProcessorButton");
    setFocusPolicy(Qt::NoFocus);
    setPopupMode(QToolButton::MenuButtonPopup);
    names_.cpu = "CPU";
    // hardware_concurrency() may return 0, so at least one worker is named.
    names_.workers = int(std::max(1u, std::thread::hardware_concurrency()));
    auto* menu = new QMenu(this);
    cpu_ = menu->addAction("CPU");
    cuda_ = menu->addAction("CUDA");
    opencl_ = menu->addAction("Open CL");
    for (QAction* action : {cpu_, cuda_, opencl_}) {
        action->setCheckable(true);
    }
    menu->addSeparator();
    optimize_ = menu->addAction("GPU Optimization ...");
    optimize_->setObjectName("ActionProcessorGpuOptimization");
    optimize_->setIcon(gpuOptimizationIcon());
    // Disabled until setOptimizationEnabled(true); when triggered without a handler, it does
    // nothing.
    optimize_->setEnabled(false);
    connect(optimize_, &QAction::triggered, this, [this] {
        if (optimization_handler_) {
            optimization_handler_();
        }
    });
    setMenu(menu);
    connect(cpu_, &QAction::triggered, this, [this] { choose(gpu::MathProcessor::Cpu); });
    connect(cuda_, &QAction::triggered, this, [this] { choose(gpu::MathProcessor::Cuda); });
    connect(opencl_, &QAction::triggered, this, [this] { choose(gpu::MathProcessor::OpenCl); });
    // With MenuButtonPopup, the arrow opens the menu and the button body emits clicked.
    connect(this, &QToolButton::clicked, this, [this] {
        selection_.click();
        apply();
    });
    // afterLoad() runs before refresh(), which reads current().
    selection_.afterLoad();
    refresh();
}

void TProcessorButton::choose(gpu::MathProcessor processor) {
    switch (processor) {
    case gpu::MathProcessor::Cuda:
        selection_.chooseCuda();
        break;
    case gpu::MathProcessor::OpenCl:
        selection_.chooseOpenCl();
        break;
    default:
        selection_.chooseCpu();
    }
    apply();
}

void TProcessorButton::apply() {
    const gpu::MathProcessor current = selection_.current();
    // CPU is passed as an empty optional, meaning no GPU.
    host_.selectProcessor(current == gpu::MathProcessor::Cuda ? engine::GpuKind::Cuda
                          : current == gpu::MathProcessor::OpenCl
                              ? engine::GpuKind::OpenCl
                              : std::optional<engine::GpuKind>{});
    refresh();
}

void TProcessorButton::refresh() {
    const app::GpuInstallReport report = host_.gpuReport();
    // The installed flags are kept before the report overwrites them. If either changed, current()
    // may now give a different processor, so the host is told again here without going back
    // through apply().
    const bool cudaWas = selection_.cudaInstalled;
    const bool openClWas = selection_.openClInstalled;
    selection_.cudaInstalled = report.cuda.installed;
    selection_.openClInstalled = report.opencl.installed;
    names_.cuda = report.cuda.installed ? report.cuda.device : std::string();
    names_.openCl = report.opencl.installed ? report.opencl.device : std::string();
    if (cudaWas != selection_.cudaInstalled || openClWas != selection_.openClInstalled) {
        const gpu::MathProcessor current = selection_.current();
        host_.selectProcessor(current == gpu::MathProcessor::Cuda ? engine::GpuKind::Cuda
                              : current == gpu::MathProcessor::OpenCl
                                  ? engine::GpuKind::OpenCl
                                  : std::optional<engine::GpuKind>{});
    }
    const gpu::MathProcessor current = selection_.current();
    const QString text = shortName(current);
    // The text and tool tip are set only when they differ from what is shown.
    if (text != this->text()) {
        setText(text);
    }
    const QString hint = QString::fromStdString(gpu::processorHint(names_));
    if (hint != toolTip()) {
        setToolTip(hint);
        setStatusTip("Math Processor: CPU, OpenCL, CUDA");
    }
    cpu_->setText(QString::fromStdString(gpu::menuCaption(gpu::MathProcessor::Cpu, names_)));
    cpu_->setChecked(current == gpu::MathProcessor::Cpu);
    // The GPU items are hidden when the selection reports that processor as unavailable.
    cuda_->setVisible(selection_.cudaAvailable());
    cuda_->setText(QString::fromStdString(gpu::menuCaption(gpu::MathProcessor::Cuda, names_)));
    cuda_->setChecked(current == gpu::MathProcessor::Cuda);
    opencl_->setVisible(selection_.openClAvailable());
    opencl_->setText(QString::fromStdString(gpu::menuCaption(gpu::MathProcessor::OpenCl, names_)));
    opencl_->setChecked(current == gpu::MathProcessor::OpenCl);
}

void TProcessorButton::setSelection(const gpu::ProcessorSelection& selection) {
    // The installed flags come from this machine's report, so they survive replacing the
    // selection; afterLoad() then runs against them.
    const bool cuda = selection_.cudaInstalled;
    const bool opencl = selection_.openClInstalled;
    selection_ = selection;
    selection_.cudaInstalled = cuda;
    selection_.openClInstalled = opencl;
    selection_.afterLoad();
    apply();
}

void TProcessorButton::setOptimizationEnabled(bool enabled) {
    if (optimize_->isEnabled() != enabled) {
        optimize_->setEnabled(enabled);
    }
}

QString TProcessorButton::mappedText() const {
    return QString::fromStdString(host_.processorText());
}

} // namespace sonavirex::ui
