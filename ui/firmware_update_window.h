#pragma once

// The firmware update as the user sees it. When a device runs other
// firmware, a question (non-modal: the window thread never waits) offers
// the image, saying plainly when it is older; without an image it says
// once that the firmware is unsupported. Yes gives the go-ahead through
// approve. The progress window ("Firmware Update") opens at the first
// device's start, shows one bar per device (up to four), says "Restart in
// progress!" or the failure when the last transfer ends, and closes once
// the array has restarted.
//
// The observer calls come from the array's threads; each is queued to the
// window thread. Clear the device's observer before this widget goes.

#include "app/live/firmware_observer.h"

#include <QWidget>
#include <array>
#include <functional>

class QLabel;
class QMessageBox;
class QProgressBar;

namespace sonavirex::ui {

class FirmwareUpdateWindow final : public QWidget, public app::FirmwareObserver {
    Q_OBJECT
public:
    // approve(allow_downgrade) gives the go-ahead; it returns the number
    // of devices that will be flashed.
    FirmwareUpdateWindow(std::function<int(bool)> approve, QWidget* parent = nullptr);
    ~FirmwareUpdateWindow() override;

    void firmwareOffered(int device, uint32_t version, device::FirmwareVerdict verdict,
                         std::optional<uint16_t> image) override;
    void firmwareStarted(int device, uint32_t from, uint32_t to) override;
    void firmwareProgress(int device, int percent) override;
    void firmwareFinished(bool ok) override;
    void arrayRestarted(bool ok) override;

    // What the tests look at.
    QMessageBox* question() const { return question_; }
    QMessageBox* notice() const { return notice_; }
    QString caption1() const;
    QString caption2() const;
    QString waitText() const;
    const QProgressBar* bar(int slot) const { return bars_[size_t(slot)]; }
    // The question's text after the last offer (also when it was answered).
    QString lastOffer() const { return last_offer_; }

    static constexpr int kBars = 4;

private:
    void showOffer(int device, uint32_t version, device::FirmwareVerdict verdict,
                   std::optional<uint16_t> image);
    void showStart(uint32_t from, uint32_t to);
    void showProgress(int device, int percent);
    void showFinished(bool ok);
    void layOutBars();

    std::function<int(bool)> approve_;
    QLabel* caption1_ = nullptr;
    QLabel* caption2_ = nullptr;
    QLabel* wait_ = nullptr;
    std::array<QProgressBar*, kBars> bars_{};
    QMessageBox* question_ = nullptr;
    QMessageBox* notice_ = nullptr; // unsupported firmware, no image
    QString last_offer_;
    bool offer_downgrade_ = false;
};

} // namespace sonavirex::ui
