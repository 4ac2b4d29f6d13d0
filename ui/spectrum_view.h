#pragma once

// The spectrum panel: one microphone's last frame as a spectrum, linear or
// logarithmic frequency axis, decibels relative to the peak or linear
// magnitude, maximum hold, line or filled drawing, the band markers (dragging
// one sets the band) and the cursor readout. The arithmetic is
// engine::SpectrumAnalyzer's; this widget draws it.

#include "engine/views/band_rules.h"
#include "engine/views/spectrum_analyzer.h"

#include <QWidget>
#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace sonavirex::ui {

class TSpectrumView : public QWidget {
    Q_OBJECT
public:
    explicit TSpectrumView(QWidget* parent = nullptr);

    // A new frame of samples (a power of two long) at this rate; empty: cleared.
    void setSamples(const std::vector<float>& samples, int sampleRate_hz);
    void setBand(engine::Band band, engine::BandMode mode);
    void setBandHandler(std::function<void(engine::Band, engine::BandEdge)> handler) {
        band_handler_ = std::move(handler);
    }
    void setModeHandler(std::function<void()> handler) { mode_handler_ = std::move(handler); }
    int channel() const;
    void setChannel(int channel);
    // The source panel: a caption ("Src: ...") in place of the microphone choice.
    void setSourceCaption(const QString& caption);
    QString sourceCaption() const;

    bool logAxis() const;
    void setLogAxis(bool on);
    void setDecibels(bool on);
    QString readout() const { return readout_; }
    QString modeText() const;
    const engine::SpectrumAnalyzer& analyzer() const { return analyzer_; }
    // The pixel of a frequency on the plot's axis, and back.
    double xOf(double frequency_hz) const;
    double frequencyAt(double x) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRect plot() const;
    double valueAt(int bin) const; // 0..1 of the plot's height

    engine::SpectrumAnalyzer analyzer_;
    std::vector<float> hold_;
    int sample_rate_hz_ = 0;
    bool has_frame_ = false;
    engine::Band band_;
    engine::BandMode mode_ = engine::BandMode::Full;
    int dragging_ = -1; // 0 low edge, 1 high edge
    QString readout_;
    QCheckBox* log_axis_ = nullptr;
    QCheckBox* decibels_ = nullptr;
    QCheckBox* hold_box_ = nullptr;
    QCheckBox* filled_ = nullptr;
    QSpinBox* channel_ = nullptr;
    QLabel* caption_ = nullptr;
    QPushButton* mode_button_ = nullptr;
    std::function<void(engine::Band, engine::BandEdge)> band_handler_;
    std::function<void()> mode_handler_;
};

} // namespace sonavirex::ui
