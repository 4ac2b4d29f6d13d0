#pragma once

// The "FormVideoCalibration" window: while it is open every press on the map
// view adds a point (the object first, then where its sound shows, pair by
// pair) to the grid "#", "X", "Y", "X'", "Y'"; "Calc" (enabled from four
// points) fits the pairs and applies the map's new size and offset to the
// view, "Reset" gives back the calibration and geometry it opened with. The
// report of the last Calc shows below the grid. Window thread; not modal.

#include "app/mapview/video_calibration.h"

#include <QWidget>
#include <functional>
#include <memory>

class QPlainTextEdit;
class QTableWidget;
class QToolButton;

namespace sonavirex::ui {

class TFormVideoCalibration : public QWidget {
    Q_OBJECT
public:
    // apply: takes a new calibration (and geometry) for the view.
    TFormVideoCalibration(const app::MapCalibration& current,
                          std::vector<array::MicPosition> geometry, double distance_m,
                          std::function<void(const app::CalibrationOutcome&)> apply,
                          QWidget* parent = nullptr);

    // A press on the view: false when 62 points are held.
    bool addPoint(const app::CalibrationPoint& point);

    QToolButton& calcButton() { return *calc_; }
    QToolButton& resetButton() { return *reset_; }
    QTableWidget& grid() { return *grid_; }
    QString report() const;
    const app::VideoCalibration& calibration() const { return calibration_; }

private:
    void restart();
    void calc();

    app::VideoCalibration calibration_;
    std::function<void(const app::CalibrationOutcome&)> apply_;
    QTableWidget* grid_ = nullptr;
    QToolButton* calc_ = nullptr;
    QToolButton* reset_ = nullptr;
    QPlainTextEdit* memo_ = nullptr;
};

} // namespace sonavirex::ui
