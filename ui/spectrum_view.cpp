/*
 * Draws one frame's spectrum from engine::SpectrumAnalyzer into a plot inset from the widget's
 * edges, and turns mouse input into band requests. setSamples checks the frame, rebuilds the
 * analyzer when the length changes, analyses the frame and folds it into the held maxima.
 * paintEvent places each bin through xOf and valueAt. xOf and frequencyAt are inverse mappings
 * shared by the drawing, the marker hit test and the cursor readout. A drag only asks
 * band_handler_ for a new band; the markers move when setBand is called.
 */
#include "ui/spectrum_view.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace sonavirex::ui {
namespace {

constexpr double kLogAxisLowHz = 10.0;
constexpr int kMarkerHeight = 10;

} // namespace

TSpectrumView::TSpectrumView(QWidget* parent) : QWidget(parent) {
    setObjectName("Spectrum");
    // Tracking lets mouseMoveEvent update the readout with no button held.
    setMouseTracking(true);
    setMinimumSize(320, 160);
    setStyleSheet("QCheckBox { color: white; }"); // over the black plot
    auto* column = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    log_axis_ = new QCheckBox("Log", this);
    log_axis_->setObjectName("SpectrumLogAxis");
    log_axis_->setChecked(true);
    decibels_ = new QCheckBox("dB", this);
    decibels_->setObjectName("SpectrumDecibels");
    decibels_->setChecked(true);
    hold_box_ = new QCheckBox("Max hold", this);
    hold_box_->setObjectName("SpectrumMaxHold");
    filled_ = new QCheckBox("Filled", this);
    filled_->setObjectName("SpectrumFilled");
    channel_ = new QSpinBox(this);
    channel_->setObjectName("SpectrumChannel");
    channel_->setRange(0, 127);
    channel_->setPrefix("Mic");
    caption_ = new QLabel(this);
    caption_->setObjectName("SpectrumSource");
    caption_->setStyleSheet("QLabel { color: white; }");
    // Only setSourceCaption shows this label, and it hides the microphone spin box in its place.
    caption_->hide();
    mode_button_ = new QPushButton(engine::bandModeText(mode_), this);
    mode_button_->setObjectName("BandMode");
    for (QWidget* w : std::initializer_list<QWidget*>{log_axis_, decibels_, hold_box_, filled_,
                                                      channel_, caption_, mode_button_}) {
        row->addWidget(w);
    }
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
    for (QCheckBox* box : {log_axis_, decibels_, filled_}) {
        connect(box, &QCheckBox::toggled, this, [this] { update(); });
    }
    // Maxima gathered under the old setting no longer apply, so turning hold on or off both start
    // it afresh.
    connect(hold_box_, &QCheckBox::toggled, this, [this] {
        hold_.clear();
        update();
    });
    // With no handler set, a click does nothing; the button's text changes only through setBand.
    connect(mode_button_, &QPushButton::clicked, this, [this] {
        if (mode_handler_) {
            mode_handler_();
        }
    });
}

int TSpectrumView::channel() const {
    return channel_->value();
}

void TSpectrumView::setChannel(int channel) {
    channel_->setValue(channel);
}

void TSpectrumView::setSourceCaption(const QString& caption) {
    channel_->hide();
    caption_->show();
    caption_->setText(caption);
}

QString TSpectrumView::sourceCaption() const {
    return caption_->text();
}

bool TSpectrumView::logAxis() const {
    return log_axis_->isChecked();
}

void TSpectrumView::setLogAxis(bool on) {
    log_axis_->setChecked(on);
}

void TSpectrumView::setDecibels(bool on) {
    decibels_->setChecked(on);
}

QString TSpectrumView::modeText() const {
    return mode_button_->text();
}

void TSpectrumView::setSamples(const std::vector<float>& samples, int sampleRate_hz) {
    const int n = int(samples.size());
    // Lengths under 8 or not a power of two clear the plot: 1024 & 1023 is 0 and passes, while
    // 1000 & 999 is not 0. A rate of zero or less also clears it.
    if (n < 8 || (n & (n - 1)) != 0 || sampleRate_hz <= 0) {
        has_frame_ = false; // no engine: cleared
        update();
        return;
    }
    // The analyzer is rebuilt only when the length changes; a failed build clears the plot as
    // well.
    if (analyzer_.length() != n && !analyzer_.build(n)) {
        has_frame_ = false;
        update();
        return;
    }
    // A new rate or bin count changes which frequency each bin stands for, so the old maxima are
    // dropped.
    if (sample_rate_hz_ != sampleRate_hz || int(hold_.size()) != analyzer_.bins()) {
        hold_.assign(size_t(analyzer_.bins()), 0.0f);
    }
    sample_rate_hz_ = sampleRate_hz;
    analyzer_.analyse(samples.data());
    // Maxima grow only while the box is checked; frames that arrive while it is unchecked leave
    // hold_ untouched.
    if (hold_box_->isChecked()) {
        for (int k = 0; k < analyzer_.bins(); ++k) {
            hold_[size_t(k)] = std::max(hold_[size_t(k)], analyzer_.magnitudes()[k]);
        }
    }
    has_frame_ = true;
    update();
}

void TSpectrumView::setBand(engine::Band band, engine::BandMode mode) {
    band_ = band;
    mode_ = mode;
    mode_button_->setText(engine::bandModeText(mode));
    update();
}

// The insets are 40 px left and top, 10 right and 22 bottom. The bottom inset holds the decade
// labels and the band markers.
QRect TSpectrumView::plot() const {
    return rect().adjusted(40, 40, -10, -22);
}

double TSpectrumView::xOf(double f) const {
    const QRect area = plot();
    // With no rate yet, the axis assumes a 24000 Hz nyquist. On the log axis 10 Hz sits at the
    // left edge: with a 24000 Hz nyquist, 1000 Hz lies at log10(100)/log10(2400) ≈ 0.592 of the
    // width. Frequencies under 10 Hz are raised to 10 Hz, and the share is clamped to 0..1.
    const double nyquist = sample_rate_hz_ > 0 ? sample_rate_hz_ / 2.0 : 24000.0;
    double share = 0.0;
    if (logAxis()) {
        share = std::log10(std::max(f, kLogAxisLowHz) / kLogAxisLowHz) /
                std::log10(nyquist / kLogAxisLowHz);
    } else {
        share = f / nyquist;
    }
    return area.left() + std::clamp(share, 0.0, 1.0) * area.width();
}

double TSpectrumView::frequencyAt(double x) const {
    const QRect area = plot();
    const double nyquist = sample_rate_hz_ > 0 ? sample_rate_hz_ / 2.0 : 24000.0;
    // The share is clamped, so a cursor in the margins reads the nearer end of the axis. max(1,
    // width) keeps the divisor above zero when the plot has collapsed.
    const double share = std::clamp((x - area.left()) / std::max(1, area.width()), 0.0, 1.0);
    if (logAxis()) {
        return kLogAxisLowHz * std::pow(nyquist / kLogAxisLowHz, share);
    }
    return share * nyquist;
}

double TSpectrumView::valueAt(int bin) const {
    // The held maximum is used only while hold is on and hold_ has this bin; otherwise the current
    // frame's magnitude is used.
    const float m = hold_box_->isChecked() && size_t(bin) < hold_.size()
                        ? hold_[size_t(bin)]
                        : analyzer_.magnitudes()[bin];
    if (decibels_->isChecked()) {
        // Decibels are measured against the analyzer's peak, and the 1e-9 keeps log10 finite for a
        // zero bin. A bin at the peak maps to 1 and one kRangeDb below it maps to 0; half the
        // peak, about -6 dB, sits 6/kRangeDb below the top.
        const double db = 20.0 * std::log10(double(m) / analyzer_.peak() + 1e-9);
        return std::clamp(1.0 + db / engine::SpectrumAnalyzer::kRangeDb, 0.0, 1.0);
    }
    return std::clamp(double(m) / analyzer_.peak(), 0.0, 1.0);
}

void TSpectrumView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QRect area = plot();
    painter.setPen(QColor(60, 60, 60));
    painter.drawRect(area);
    painter.setPen(Qt::gray);
    if (logAxis()) {
        // Decade grid lines are drawn only on the log axis; 1000 and 10000 are labelled 1k and
        // 10k.
        for (double f : {10.0, 100.0, 1000.0, 10000.0}) {
            const int x = int(xOf(f));
            painter.drawLine(x, area.top(), x, area.bottom());
            painter.drawText(x + 2, area.bottom() + 14,
                             f >= 1000.0 ? QString("%1k").arg(f / 1000.0) : QString::number(f));
        }
    }
    if (has_frame_) {
        QPainterPath path;
        // The path starts and ends on the plot's bottom edge, so the filled form is a closed area
        // under the curve.
        path.moveTo(area.left(), area.bottom());
        // Bin 0 is skipped. Bin k lies at k × rate / length; for example, bin 10 of 1024 at 48000
        // Hz is 468.75 Hz.
        for (int k = 1; k < analyzer_.bins(); ++k) {
            const double f = double(k) * sample_rate_hz_ / analyzer_.length();
            path.lineTo(xOf(f), area.bottom() - valueAt(k) * area.height());
        }
        path.lineTo(area.right(), area.bottom());
        painter.setPen(QColor(0, 220, 0));
        if (filled_->isChecked()) {
            painter.fillPath(path, QColor(0, 160, 0));
        } else {
            painter.drawPath(path);
        }
    }
    // Band markers: triangles under the axis at the low and high edge.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::yellow);
    for (double f : {band_.low_hz, band_.high_hz}) {
        const int x = int(xOf(f));
        const QPoint tri[3] = {{x, area.bottom()},
                               {x - 5, area.bottom() + kMarkerHeight},
                               {x + 5, area.bottom() + kMarkerHeight}};
        painter.drawPolygon(tri, 3);
    }
    painter.setPen(Qt::white);
    painter.drawText(area.left() + 4, area.top() + 14, readout_);
}

void TSpectrumView::mousePressEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    const QRect area = plot();
    dragging_ = -1;
    // A press grabs a marker when it is within 10 px vertically of the markers' middle and within
    // 10 px horizontally of the nearer marker. A tie picks the low edge.
    if (std::fabs(at.y() - (area.bottom() + kMarkerHeight / 2.0)) <= kMarkerHeight) {
        const double low = std::fabs(at.x() - xOf(band_.low_hz));
        const double high = std::fabs(at.x() - xOf(band_.high_hz));
        if (std::min(low, high) <= kMarkerHeight) {
            dragging_ = low <= high ? 0 : 1;
        }
    }
}

void TSpectrumView::mouseMoveEvent(QMouseEvent* event) {
    const double f = frequencyAt(event->position().x());
    char text[32];
    QString level;
    if (has_frame_) {
        // The frequency is rounded to the nearest bin and clamped to the valid range: 1000 Hz with
        // length 1024 at 48000 Hz gives 21.33 + 0.5, which is bin 21.
        const int bin = std::clamp(int(f * analyzer_.length() / std::max(1, sample_rate_hz_) + 0.5),
                                   0, analyzer_.bins() - 1);
        level = QString::asprintf("%.1fdB", analyzer_.decibels(bin));
    }
    readout_ = QString::fromUtf8(engine::frequencyReadout(f, text, sizeof text)) + " " + level;
    // band_ is not changed here. The handler receives the band with one edge moved to the cursor,
    // decides what to apply, and the result comes back through setBand.
    if (dragging_ >= 0 && band_handler_) {
        engine::Band requested = band_;
        (dragging_ == 0 ? requested.low_hz : requested.high_hz) = f;
        band_handler_(requested, dragging_ == 0 ? engine::BandEdge::Low : engine::BandEdge::High);
    }
    update();
}

void TSpectrumView::mouseReleaseEvent(QMouseEvent*) {
    // Ends any drag, so later moves only update the readout.
    dragging_ = -1;
}

} // namespace sonavirex::ui
