/*
 * Builds the start-up header and the About box from one HeaderFacts, using helpers that split the
 * version, format the firmware number and compute the fade. As a header the dialog sits inside the
 * main window as a plain widget and fades through a graphics effect. As an About box it is
 * frameless and fades its window opacity, and a click on any label closes it. setProgress lowers
 * the opacity as start-up progresses.
 */
#include "ui/header_window.h"

#include "sonavirex_version.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace sonavirex::ui {

HeaderFacts programHeaderFacts() {
    HeaderFacts facts;
    const QString version = SONAVIREX_VERSION;
    const int last_dot = version.lastIndexOf('.');
    // The part after the last dot is the build: "2.5.17" gives version "2.5" and build "17". With
    // no dot, or a dot at index 0, the whole string is the version and the build is "0".
    facts.version = last_dot > 0 ? version.left(last_dot) : version;
    facts.build = last_dot > 0 ? version.mid(last_dot + 1) : QString("0");
    // The compiler's build date, not a stored release date.
    facts.release_date = __DATE__;
    return facts;
}

QString firmwareText(int value, int build) {
    return QString::asprintf("v%i.%i.%i.%03i", value / 64 + 1, (value >> 3) & 7, value & 7, build);
}

double headerOpacity(double start, int percent, double current) {
    const int p = std::clamp(percent, 0, 100);
    // p / 4 is integer division: 50 % gives start * 0.88, and 100 % or more gives 0.
    const double next = p >= 100 ? 0.0 : start * (100.0 - p / 4.0) / 100.0;
    // Taking the minimum means the opacity never rises again if progress goes backwards.
    return std::min(next, current);
}

THeaderWindow::THeaderWindow(const HeaderFacts& facts, bool about_box, QWidget* parent)
    : QDialog(parent) {
    setObjectName(about_box ? "AboutBox" : "HeaderWindow");
    setWindowTitle(about_box ? "About" : facts.product);
    if (about_box) {
        setWindowFlag(Qt::FramelessWindowHint);
        setWindowOpacity(start_opacity_);
    } else {
        // At start-up it lies over the main window as a part of it, so the
        // window keeps the keyboard and stays the active one.
        setWindowFlags(Qt::Widget);
        setAutoFillBackground(true);
        fade_ = new QGraphicsOpacityEffect(this);
        fade_->setOpacity(start_opacity_);
        setGraphicsEffect(fade_);
    }
    opacity_ = start_opacity_;
    auto* column = new QVBoxLayout(this);
    auto* logo = new QLabel(facts.product, this);
    logo->setObjectName("Logo");
    QFont big = logo->font();
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    logo->setFont(big);
    column->addWidget(logo);
    QList<QLabel*> labels{logo};
    labels << new QLabel("Acoustic Camera", this);
    labels << new QLabel(QString("%1 v%2.%3").arg(facts.product, facts.version, facts.build), this);
    labels << new QLabel(facts.firmware
                             ? "Firmware: " + firmwareText(*facts.firmware, facts.firmware_build)
                             : QString("Firmware: (no array connected)"),
                         this);
    labels << new QLabel(QString("Release date: %1").arg(facts.release_date), this);
    for (QLabel* label : labels) {
        column->addWidget(label);
        if (about_box) {
            label->installEventFilter(this);
        }
    }
    if (about_box) {
        auto* ok = new QPushButton("OK", this);
        ok->setObjectName("AboutOk");
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        column->addWidget(ok);
    }
}

void THeaderWindow::setProgress(int percent) {
    opacity_ = headerOpacity(start_opacity_, percent, opacity_);
    if (fade_ != nullptr) {
        fade_->setOpacity(opacity_);
    } else {
        setWindowOpacity(opacity_);
    }
}

bool THeaderWindow::eventFilter(QObject* watched, QEvent* event) {
    // The filter is installed only on the About box's labels, so a release on any of them closes
    // the box.
    if (event->type() == QEvent::MouseButtonRelease && qobject_cast<QLabel*>(watched) != nullptr) {
        accept();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace sonavirex::ui
