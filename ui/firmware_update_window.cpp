/*
 * Implements the firmware observer as a frameless, always-on-top progress window plus two
 * non-modal message boxes. Each observer call only queues the matching show step onto the widget's
 * thread, so the widgets are touched only there. An offer shows either the warning notice
 * (unsupported firmware or no image) or the Yes/No question, whose Yes calls approve with whether
 * any pending offer was a downgrade. The first start opens the window, progress reveals one bar
 * per device, finish switches the captions and sets a wait cursor, and the array restart clears
 * the cursor and hides the window.
 */
#include "ui/firmware_update_window.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QVBoxLayout>

namespace sonavirex::ui {
namespace {

QString versionText(uint32_t word) {
    return QString::fromStdString(device::firmwareVersionText(word));
}

constexpr int kPanelHeight = 46;
constexpr int kClientWidth = 367;
constexpr int kClientHeight = 96;

} // namespace

FirmwareUpdateWindow::FirmwareUpdateWindow(std::function<int(bool)> approve, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      approve_(std::move(approve)) {
    setWindowTitle("Firmware Update");
    // 240/255 is about 0.94, so the window is slightly see-through.
    setWindowOpacity(240.0 / 255.0);
    setFixedSize(kClientWidth, kClientHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);
    QFont bold = font();
    bold.setBold(true);
    for (QLabel** label : {&caption1_, &caption2_, &wait_}) {
        *label = new QLabel(this);
        (*label)->setAlignment(Qt::AlignCenter);
        (*label)->setFont(bold);
        layout->addWidget(*label);
    }
    wait_->setText("Please wait!");
    for (size_t i = 0; i < bars_.size(); ++i) {
        bars_[i] = new QProgressBar(this);
        bars_[i]->setRange(0, 100);
        bars_[i]->setTextVisible(false);
        bars_[i]->hide();
        layout->addWidget(bars_[i]);
    }
}

// The two message boxes are created without a parent, so Qt's child cleanup does not delete them.
FirmwareUpdateWindow::~FirmwareUpdateWindow() {
    delete question_;
    delete notice_;
}

QString FirmwareUpdateWindow::caption1() const {
    return caption1_->text();
}
QString FirmwareUpdateWindow::caption2() const {
    return caption2_->text();
}
QString FirmwareUpdateWindow::waitText() const {
    return wait_->text();
}

void FirmwareUpdateWindow::firmwareOffered(int device, uint32_t version,
                                           device::FirmwareVerdict verdict,
                                           std::optional<uint16_t> image) {
    // The arguments are copied into the queued lambda, which runs later on the widget's thread.
    QMetaObject::invokeMethod(
        this, [=, this] { showOffer(device, version, verdict, image); }, Qt::QueuedConnection);
}

// The device number is not used; only the first start opens the window (see showStart).
void FirmwareUpdateWindow::firmwareStarted(int, uint32_t from, uint32_t to) {
    QMetaObject::invokeMethod(
        this, [=, this] { showStart(from, to); }, Qt::QueuedConnection);
}

void FirmwareUpdateWindow::firmwareProgress(int device, int percent) {
    QMetaObject::invokeMethod(
        this, [=, this] { showProgress(device, percent); }, Qt::QueuedConnection);
}

void FirmwareUpdateWindow::firmwareFinished(bool ok) {
    QMetaObject::invokeMethod(
        this, [=, this] { showFinished(ok); }, Qt::QueuedConnection);
}

void FirmwareUpdateWindow::arrayRestarted(bool ok) {
    QMetaObject::invokeMethod(
        this,
        [=, this] {
            if (!ok) {
                QApplication::beep();
            }
            unsetCursor();
            hide();
        },
        Qt::QueuedConnection);
}

void FirmwareUpdateWindow::showOffer(int device, uint32_t version, device::FirmwareVerdict verdict,
                                     std::optional<uint16_t> image) {
    using device::FirmwareVerdict;
    // The Current verdict shows nothing at all.
    if (verdict == FirmwareVerdict::Current) {
        return;
    }
    const QString running = versionText(version);
    if (verdict == FirmwareVerdict::Unsupported || !image) {
        last_offer_ = QString("The array's device %1 runs firmware %2, which this program does "
                              "not support, and no firmware image was given.")
                          .arg(device)
                          .arg(running);
        // The notice is created once and reused; later offers only replace its text.
        if (notice_ == nullptr) {
            notice_ =
                new QMessageBox(QMessageBox::Warning, "Firmware", last_offer_, QMessageBox::Ok);
            notice_->setModal(false);
        }
        notice_->setText(last_offer_);
        notice_->show();
        return;
    }
    const bool downgrade = verdict == FirmwareVerdict::Downgrade;
    // Stays set across offers until the question is answered: if any device in a combined question
    // needs a downgrade, a Yes approves downgrades for all.
    offer_downgrade_ = offer_downgrade_ || downgrade;
    last_offer_ = QString("The array's device %1 runs firmware %2.\nInstall %3%4?")
                      .arg(device)
                      .arg(running)
                      .arg(versionText(*image))
                      .arg(downgrade ? " (an OLDER version)" : "");
    if (question_ == nullptr) {
        question_ = new QMessageBox(QMessageBox::Question, "Firmware Update", last_offer_,
                                    QMessageBox::Yes | QMessageBox::No);
        question_->setDefaultButton(QMessageBox::No);
        question_->setModal(false);
        connect(question_, &QMessageBox::finished, this, [this](int) {
            // Either answer resets the downgrade flag below, so the next question starts clean.
            const bool yes = question_->clickedButton() == question_->button(QMessageBox::Yes);
            if (yes) {
                approve_(offer_downgrade_);
            }
            offer_downgrade_ = false;
        });
    } else {
        // Several devices: one question names them all.
        question_->setText(question_->isVisible() ? question_->text() + "\n\n" + last_offer_
                                                  : last_offer_);
    }
    question_->show();
}

void FirmwareUpdateWindow::showStart(uint32_t from, uint32_t to) {
    // Starts from later devices arrive while the window is already open and leave the captions as
    // the first start set them.
    if (isVisible()) {
        return;
    }
    caption1_->setText("TrelmorisK60 firmware update:");
    caption2_->setText(versionText(from) + " -> " + versionText(to));
    wait_->setText("Please wait!");
    for (QProgressBar* bar : bars_) {
        bar->hide();
        bar->setValue(0);
    }
    if (parentWidget() != nullptr) {
        // Centres the window over the parent's geometry.
        move(parentWidget()->geometry().center() - rect().center());
    }
    show();
}

void FirmwareUpdateWindow::showProgress(int device, int percent) {
    // Devices beyond the four bars only trigger a repaint.
    if (device < 0 || device >= kBars) {
        update();
        return;
    }
    QProgressBar* bar = bars_[size_t(device)];
    // isVisibleTo(this) rather than isVisible, so a bar counts as shown even while the window
    // itself is hidden.
    if (!bar->isVisibleTo(this)) {
        bar->show();
        layOutBars();
    }
    bar->setValue(percent % 101);
}

void FirmwareUpdateWindow::layOutBars() {
    int visible = 0;
    for (const QProgressBar* bar : bars_) {
        visible += bar->isVisibleTo(this) ? 1 : 0;
    }
    // The 44 px left below the panel are shared between the visible bars: one bar gets 44, two get
    // 22, four get 11; hidden bars get the same height.
    const int height = visible > 0 ? (kClientHeight - kPanelHeight - 6) / visible : 0;
    for (QProgressBar* bar : bars_) {
        bar->setFixedHeight(height);
    }
}

void FirmwareUpdateWindow::showFinished(bool ok) {
    // The wait cursor stays until arrayRestarted unsets it.
    setCursor(Qt::WaitCursor);
    caption1_->setText(ok ? "Restart in progress!" : "Firmware update failed!");
    if (!ok) {
        wait_->setText("Restart in progress!");
    }
}

} // namespace sonavirex::ui
