/*
 * Mirrors the tip stack's entries as framed boxes on the host widget, one per slot, created on
 * first use and kept for reuse. show and expire change the stack and then call sync, which refills
 * and shows the boxes that have entries and then places them.
 */
#include "ui/notification_tips.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

namespace sonavirex::ui {
namespace {

constexpr int kRowGap = 6;

// The labels are named so that sync can find them by name.
QFrame* makeBox(QWidget& host) {
    auto* box = new QFrame(&host);
    box->setObjectName("NotificationTip");
    box->setFrameShape(QFrame::Box);
    box->setAutoFillBackground(true);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, QColor(255, 255, 225));
    palette.setColor(QPalette::WindowText, Qt::black);
    box->setPalette(palette);
    auto* layout = new QHBoxLayout(box);
    auto* icon = new QLabel(box);
    icon->setObjectName("TipIcon");
    auto* text = new QLabel(box);
    text->setObjectName("TipText");
    layout->addWidget(icon);
    layout->addWidget(text);
    return box;
}

} // namespace

void TNotificationTips::show(app::TipSlot slot, app::TipIcon icon, const std::string& text,
                             int display_ms, int64_t now) {
    stack_.show(slot, icon, text, display_ms, now);
    sync();
}

void TNotificationTips::expire(int64_t now) {
    // Boxes are rebuilt only when expire reports a change.
    if (stack_.expire(now)) {
        sync();
    }
}

void TNotificationTips::sync() {
    // Everything is hidden first, so slots without an entry stay hidden.
    for (auto& [slot, box] : boxes_) {
        box->hide();
    }
    for (const TipEntry& entry : stack_.entries()) {
        QFrame*& box = boxes_[entry.slot];
        if (box == nullptr) {
            box = makeBox(host_);
        }
        const QStyle::StandardPixmap pixmap = entry.icon == app::TipIcon::Warning
                                                  ? QStyle::SP_MessageBoxWarning
                                                  : QStyle::SP_MessageBoxInformation;
        box->findChild<QLabel*>("TipIcon")->setPixmap(
            host_.style()->standardIcon(pixmap).pixmap(32));
        box->findChild<QLabel*>("TipText")->setText(QString::fromStdString(entry.text));
        // The row is stored on the box, so place can position it without the stack.
        box->setProperty("tipRow", entry.row);
        box->adjustSize();
        box->show();
        box->raise();
    }
    place();
}

void TNotificationTips::place() {
    for (auto& [slot, box] : boxes_) {
        if (!box->isVisible()) {
            continue;
        }
        const int row = box->property("tipRow").toInt();
        const int x = (host_.width() - box->width()) / 2;
        // Each box uses its own height. Example: on a 600 px host, a 40 px box in row 0 sits at
        // 280, and in row 1 at 280 + 46 = 326.
        const int y = (host_.height() - box->height()) / 2 + row * (box->height() + kRowGap);
        box->move(x, y);
    }
}

} // namespace sonavirex::ui
