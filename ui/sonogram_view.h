#pragma once

// The sonogram strip ("Spectrogram"): the 960 x 512 ring of the analysis
// views, copied in its two pieces and drawn scaled, with the band's edges as
// lines on the frequency axis (frequency rises upward).

#include "engine/views/band_rules.h"
#include "engine/views/sonogram.h"

#include <QImage>
#include <QWidget>

namespace sonavirex::ui {

class TSonogramView : public QWidget {
    Q_OBJECT
public:
    explicit TSonogramView(QWidget* parent = nullptr);
    // Window thread: copies the ring when it has new columns.
    void refresh(const engine::Sonogram& sonogram, int sampleRate_hz);
    void setBand(engine::Band band) {
        band_ = band;
        update();
    }
    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    uint64_t shown_columns_ = ~uint64_t(0);
    int sample_rate_hz_ = 0;
    engine::Band band_;
};

} // namespace sonavirex::ui
