#pragma once

// "GPU optimization": the window of GpuOptimizationModel. A text panel shows
// the device, the configuration and every kernel's best size, time and
// progress; "Optimize" starts or abandons a run, "OK" stores the sizes. The
// model's tick runs from a short timer against the clock, so the window
// thread never waits for a frame. Closing it tells the owner (closed()).

#include "gpu/selection/gpu_optimization.h"

#include <QDialog>
#include <functional>
#include <memory>

class QPushButton;
class QTextEdit;
class QTimer;

namespace sonavirex::ui {

class TFormGpuOptimization final : public QDialog {
    Q_OBJECT
public:
    // flowing: live acquisition or playback runs. target outlives the dialog.
    TFormGpuOptimization(gpu::TuningTarget& target, gpu::TuningTarget* other,
                         const gpu::TuningSubject& subject, std::function<bool()> flowing,
                         QWidget* parent);
    ~TFormGpuOptimization() override;

    const gpu::GpuOptimizationModel& model() const { return *model_; }
    QPushButton& optimizeButton() { return *optimize_; }
    QPushButton& okButton() { return *ok_; }
    QString consoleText() const;
    // Every way out (OK, Escape, the title bar, closed by the model) ends here.
    void done(int result) override;

Q_SIGNALS:
    void closed();

private:
    void tick();
    void render(bool force);

    std::unique_ptr<gpu::GpuOptimizationModel> model_;
    std::function<bool()> flowing_;
    QTextEdit* console_ = nullptr;
    QPushButton* optimize_ = nullptr;
    QPushButton* ok_ = nullptr;
    QTimer* timer_ = nullptr;
    QString shown_;
    bool closing_ = false;
};

} // namespace sonavirex::ui
