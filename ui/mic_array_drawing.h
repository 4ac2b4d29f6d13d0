#pragma once

// The Setup dialog's drawing of the array: every microphone at its place
// (seen from the scene, as the map shows it) with its channel number, and on
// request the Voronoi cells, the area nearest to each microphone.

#include "array/layouts/array_layouts.h"

#include <QImage>
#include <QWidget>
#include <vector>

namespace sonavirex::ui {

class TMicArrayDrawing : public QWidget {
    Q_OBJECT
public:
    explicit TMicArrayDrawing(QWidget* parent = nullptr);

    void setPositions(std::vector<array::MicPosition> positions);
    void setVoronoi(bool on);
    bool voronoi() const { return voronoi_; }
    // Where microphone i is drawn (widget pixels); tests find a number there.
    QPointF micPoint(int i) const;

    QSize sizeHint() const override { return {360, 360}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void renderCells();

    std::vector<array::MicPosition> positions_;
    bool voronoi_ = false;
    double half_extent_m_ = 0.1; // the largest |x| or |y|, with a margin
    QImage cells_;               // the Voronoi cells at the widget's size
};

} // namespace sonavirex::ui
