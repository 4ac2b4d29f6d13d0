/*
 * A raised, opaque panel with a caption and a 0..100 bar. setProgress shows, centres and raises it
 * for each step below 100, and hides it at 100 or above without moving it.
 */
#include "ui/init_window.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace sonavirex::ui {

TFormInit::TFormInit(QWidget* parent) : QFrame(parent) {
    setObjectName("FormInit");
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    text_ = new QLabel("Initialisation ...", this);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 100);
    layout->addWidget(text_);
    layout->addWidget(bar_);
    setFixedSize(360, 90);
    hide();
}

int TFormInit::progress() const {
    return bar_->value();
}

void TFormInit::setProgress(int percent, const QString& text) {
    // An empty text keeps the previous caption.
    if (!text.isEmpty()) {
        text_->setText(text);
    }
    bar_->setValue(percent);
    if (percent >= 100) {
        hide();
        return;
    }
    centre();
    show();
    raise();
    update();
}

void TFormInit::centre() {
    if (parentWidget() != nullptr) {
        // The panel is centred across and placed a third of the way down. In a 1280x720 parent,
        // the 360x90 panel sits at (460, 210).
        move((parentWidget()->width() - width()) / 2, (parentWidget()->height() - height()) / 3);
    }
}

} // namespace sonavirex::ui
