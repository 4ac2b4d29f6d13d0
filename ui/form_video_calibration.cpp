/*
 * Shows a window that gathers calibration points in pairs, lists them in a five-column grid and
 * runs the fit in app::VideoCalibration. addPoint both feeds the calibration and writes the grid;
 * Calc asks the calibration for an outcome, shows its report and hands it to the apply callback.
 * Reset restores the calibration's starting state, clears the grid to one empty row and applies
 * that baseline as well.
 */
#include "ui/form_video_calibration.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace sonavirex::ui {

TFormVideoCalibration::TFormVideoCalibration(
    const app::MapCalibration& current, std::vector<array::MicPosition> geometry, double distance_m,
    std::function<void(const app::CalibrationOutcome&)> apply, QWidget* parent)
    : QWidget(parent, Qt::Window), calibration_(current, std::move(geometry), distance_m),
      apply_(std::move(apply)) {
    setObjectName("FormVideoCalibration");
    setWindowTitle("FormVideoCalibration");
    resize(539, 418);
    auto* column = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    grid_ = new QTableWidget(this);
    grid_->setObjectName("StringGridMatrix");
    grid_->setColumnCount(5);
    grid_->setHorizontalHeaderLabels({"#", "X", "Y", "X'", "Y'"});
    grid_->verticalHeader()->hide();
    for (int c = 0; c < 5; ++c) {
        grid_->setColumnWidth(c, 80);
    }
    grid_->verticalHeader()->setDefaultSectionSize(20);
    // The grid only shows points; the user cannot edit them.
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* buttons = new QVBoxLayout;
    calc_ = new QToolButton(this);
    calc_->setObjectName("SpeedButtonCalc");
    calc_->setText("Calc");
    reset_ = new QToolButton(this);
    reset_->setObjectName("SpeedButtonReset");
    reset_->setText("Reset");
    buttons->addWidget(calc_);
    buttons->addWidget(reset_);
    buttons->addStretch(1);
    row->addWidget(grid_, 1);
    row->addLayout(buttons);
    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName("Memo1");
    memo_->setReadOnly(true);
    memo_->setFixedHeight(89);
    memo_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    column->addLayout(row, 1);
    column->addWidget(memo_);
    connect(calc_, &QToolButton::clicked, this, [this] { calc(); });
    // The report box keeps the text of the last Calc after Reset.
    connect(reset_, &QToolButton::clicked, this, [this] {
        const app::CalibrationOutcome baseline = calibration_.reset();
        restart();
        if (apply_) {
            apply_(baseline);
        }
    });
    restart();
}

// Leaves one numbered, empty row and disables Calc until the calibration allows it again.
void TFormVideoCalibration::restart() {
    grid_->setRowCount(1);
    grid_->setItem(0, 0, new QTableWidgetItem("1"));
    for (int c = 1; c < 5; ++c) {
        grid_->setItem(0, c, new QTableWidgetItem(""));
    }
    calc_->setEnabled(false);
}

bool TFormVideoCalibration::addPoint(const app::CalibrationPoint& point) {
    // The count before adding decides the cell: points 0 and 1 fill row 1, and so on.
    const int c = calibration_.count();
    // A point the calibration refuses leaves the grid unchanged.
    if (!calibration_.addPoint(point)) {
        return false;
    }
    const int r = c / 2;
    // A new row is created when its first point arrives, with blank items in all four cells.
    if (grid_->rowCount() != r + 1) {
        grid_->setRowCount(r + 1);
        for (int k = 1; k < 5; ++k) {
            grid_->setItem(r, k, new QTableWidgetItem(""));
        }
    }
    grid_->setItem(r, 0, new QTableWidgetItem(QString::number(r + 1)));
    // Even counts fill X and Y, odd counts fill X' and Y'. Count 3, for example, goes to row 2,
    // columns X' and Y'.
    const int first = c % 2 == 0 ? 1 : 3;
    // Each cell reads "x(px)", for example "1.250(0.400)".
    grid_->setItem(r, first,
                   new QTableWidgetItem(QString::asprintf("%.3f(%.3f)", point.x, point.px)));
    grid_->setItem(r, first + 1,
                   new QTableWidgetItem(QString::asprintf("%.3f(%.3f)", point.y, point.py)));
    calc_->setEnabled(calibration_.calcEnabled());
    return true;
}

void TFormVideoCalibration::calc() {
    const app::CalibrationOutcome outcome = calibration_.calc();
    // The apply callback is not called for an outcome that was not applied.
    if (!outcome.applied) {
        return; // no usable triple: the report keeps its previous text
    }
    memo_->setPlainText(QString::fromStdString(outcome.report));
    if (apply_) {
        apply_(outcome);
    }
}

QString TFormVideoCalibration::report() const {
    return memo_->toPlainText();
}

} // namespace sonavirex::ui
