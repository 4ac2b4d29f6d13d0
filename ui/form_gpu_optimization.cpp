/*
 * Runs the GPU tuning dialog around a GpuOptimizationModel, which it builds on the steady tick
 * source and owns. A 20 ms timer calls tick(). Each tick polls the model with whether frames are
 * flowing, redraws, and closes the window once the model says it is closing. render() copies the
 * model's optimize state onto the checkable button without firing its handler, enables OK as the
 * model allows, and rebuilds the console as escaped HTML. done() is the one exit: the first time
 * it runs, it stops the timer and emits closed().
 */
#include "ui/form_gpu_optimization.h"

#include "ui/gpu_optimization_icon.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace sonavirex::ui {
namespace {

// The model's tick is 100 ms on the clock; polling more often keeps it on time.
constexpr int kPollMs = 20;

} // namespace

TFormGpuOptimization::TFormGpuOptimization(gpu::TuningTarget& target, gpu::TuningTarget* other,
                                           const gpu::TuningSubject& subject,
                                           std::function<bool()> flowing, QWidget* parent)
    : QDialog(parent), model_(std::make_unique<gpu::GpuOptimizationModel>(
                           target, other, subject, platform::steadyTickSource())),
      flowing_(std::move(flowing)) {
    setObjectName("FormGpuOptimization");
    setWindowTitle(QString::fromStdString(model_->caption()));
    setWindowIcon(gpuOptimizationIcon());
    auto* column = new QVBoxLayout(this);
    console_ = new QTextEdit(this);
    console_->setObjectName("GpuOptimizationConsole");
    console_->setReadOnly(true);
    console_->setMinimumSize(360, 320);
    column->addWidget(console_, 1);
    auto* buttons = new QHBoxLayout;
    optimize_ = new QPushButton("Optimize", this);
    optimize_->setObjectName("ButtonOptimize");
    optimize_->setCheckable(true);
    ok_ = new QPushButton("OK", this);
    ok_->setObjectName("ButtonOk");
    ok_->setEnabled(false);
    buttons->addStretch(1);
    buttons->addWidget(optimize_);
    buttons->addWidget(ok_);
    column->addLayout(buttons);
    // The button's new state goes straight to the model. render then shows the state the model
    // settled on, which can differ from the button's.
    connect(optimize_, &QPushButton::toggled, this, [this](bool down) {
        model_->setOptimize(down);
        render(false);
    });
    connect(ok_, &QPushButton::clicked, this, [this] {
        // The model decides whether OK may store the sizes. If it refuses, the dialog stays open.
        if (model_->ok()) {
            close();
        }
    });
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { tick(); });
    timer_->start(kPollMs);
    render(true);
}

TFormGpuOptimization::~TFormGpuOptimization() = default;

void TFormGpuOptimization::tick() {
    // With no flowing callback, the model is told that nothing flows.
    model_->poll(flowing_ ? flowing_() : false);
    render(false);
    if (model_->closing()) {
        close();
    }
}

void TFormGpuOptimization::render(bool force) {
    // The blocker keeps setChecked from firing toggled, which would call setOptimize again and
    // feed the model its own state back.
    if (optimize_->isChecked() != model_->optimizeDown()) {
        const QSignalBlocker quiet(optimize_);
        optimize_->setChecked(model_->optimizeDown());
    }
    ok_->setEnabled(model_->okEnabled());
    // Kernels at 100 % stand out.
    QString html = "<pre>";
    const QStringList lines = QString::fromStdString(model_->text()).split('\n');
    // kernel counts the KERNEL headers seen so far. Lines before the first header stay at -1 and
    // are never marked. Every line from a header up to the next one takes that kernel's highlight.
    int kernel = -1;
    for (const QString& line : lines) {
        if (line.startsWith("KERNEL")) {
            ++kernel;
        }
        const bool marked = kernel >= 0 && model_->fields(kernel).highlighted;
        html += marked ? "<b style=\"color:#1a7f37\">" + line.toHtmlEscaped() + "</b>\n"
                       : line.toHtmlEscaped() + "\n";
    }
    html += "</pre>";
    // Comparing with the last HTML keeps an unchanged text from being reloaded into the console on
    // every 20 ms poll.
    if (force || html != shown_) {
        shown_ = html;
        console_->setHtml(html);
    }
}

QString TFormGpuOptimization::consoleText() const {
    return console_->toPlainText();
}

void TFormGpuOptimization::done(int result) {
    // closing_ makes the timer stop and closed() fire only once, however many times done() is
    // reached.
    if (!closing_) {
        closing_ = true;
        timer_->stop();
        Q_EMIT closed();
    }
    QDialog::done(result);
}

} // namespace sonavirex::ui
