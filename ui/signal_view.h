#pragma once

// The signal view: the waveforms of the last frame, one channel or all, the
// vertical scale set by the largest sample shown, the time axis in ms.

#include <QWidget>
#include <vector>

namespace sonavirex::ui {

class TSignalView : public QWidget {
    Q_OBJECT
public:
    explicit TSignalView(QWidget* parent = nullptr);
    // channels rows of equal length; empty: cleared.
    void setSignals(std::vector<std::vector<float>> rows, int sampleRate_hz);
    float scale() const { return scale_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<std::vector<float>> rows_;
    int sample_rate_hz_ = 0;
    float scale_ = 0.0f;
};

} // namespace sonavirex::ui
