/*
 * Shows an array's configuration record as decoded text, imports it from or exports it to a file,
 * and writes it to the array through the save callback. Decoding serves only the display; export
 * and write pass on the raw bytes. Importing replaces the held record and is the only step that
 * enables the write button. Each action reports its outcome in the problem label.
 */
#include "ui/sonavirex_config_dialog.h"

#include "device/protocol/array_config_record.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace sonavirex::ui {
namespace {

// Indexed by the record's meteo board number; a number past the end shows "unknown".
constexpr const char* kMeteoBoards[] = {"none", "MS8706", "MS5607+HDC2080"};
constexpr const char* kFileFilter = "Array configuration (*.SXFlashConfig)";

QString describe(const SonavirexConfigDialog::Record& bytes) {
    const device::DecodedRecord decoded = device::decodeArrayConfigRecord(bytes);
    const device::ArrayConfigRecord& r = decoded.record;
    // The serial is padded to three decimal digits, and the revision to five hexadecimal digits.
    QString text =
        QString("serial: %1\nrevision: Rev:%2\nmeteo board: %3\n")
            .arg(r.serial_number, 3, 10, QChar('0'))
            .arg(r.revision, 5, 16, QChar('0'))
            .arg(r.meteo_board < std::size(kMeteoBoards) ? kMeteoBoards[r.meteo_board] : "unknown");
    for (size_t i = 0; i < r.camera_modes.size(); ++i) {
        const device::CameraModeEntry& m = r.camera_modes[i];
        // The index has two decimal digits; the vendor and product ids have four hexadecimal
        // digits each.
        text += QString("camera mode [%1] VID_%2&PID_%3 %4x%5@%6%7\n")
                    .arg(i, 2, 10, QChar('0'))
                    .arg(m.vendor_id, 4, 16, QChar('0'))
                    .arg(m.product_id, 4, 16, QChar('0'))
                    .arg(m.width)
                    .arg(m.height)
                    .arg(m.frame_rate)
                    .arg(m.mirror != 0 ? " mirrored" : "");
    }
    if (r.geometry) {
        text += QString("geometry: %1 microphones, format %2, model %3\n")
                    .arg(r.geometry->positions.size())
                    .arg(r.geometry->format)
                    .arg(r.geometry->mic_array_id);
        for (size_t i = 0; i < r.geometry->positions.size(); ++i) {
            const array::MicPosition& p = r.geometry->positions[i];
            // Microphones are numbered from 1, with coordinates in metres to five decimals.
            text += QString("  mic %1: %2 %3 %4 m\n")
                        .arg(i + 1)
                        .arg(p.x, 0, 'f', 5)
                        .arg(p.y, 0, 'f', 5)
                        .arg(p.z, 0, 'f', 5);
        }
    } else if (!decoded.geometry_refusal.empty()) {
        // The decoder's reason for refusing the geometry is shown in place of the positions.
        text += QString("geometry: ignored (%1)\n")
                    .arg(QString::fromStdString(decoded.geometry_refusal));
    } else {
        text += "geometry: none\n";
    }
    return text;
}

} // namespace

// record is empty when the array has sent none. save may be empty, and then writing stays
// disabled.
SonavirexConfigDialog::SonavirexConfigDialog(
    std::optional<Record> record,
    std::function<void(std::span<const uint8_t, device::kFlashRecordBytes>)> save, QWidget* parent)
    : QDialog(parent), record_(std::move(record)), save_(std::move(save)) {
    setWindowTitle("Sonavirex Config");
    auto* layout = new QVBoxLayout(this);
    text_ = new QPlainTextEdit(this);
    text_->setReadOnly(true);
    text_->setMinimumSize(420, 320);
    layout->addWidget(text_);
    problem_ = new QLabel(this);
    problem_->setWordWrap(true);
    layout->addWidget(problem_);
    auto* buttons = new QHBoxLayout;
    auto* import = new QPushButton("Import...", this);
    export_ = new QPushButton("Export...", this);
    write_ = new QPushButton("Write to array", this);
    auto* close = new QPushButton("Close", this);
    for (QPushButton* b : {import, export_, write_, close}) {
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connect(import, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, "Import", {}, kFileFilter);
        if (!path.isEmpty()) {
            importFile(path.toStdString());
        }
    });
    connect(export_, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, "Export", {}, kFileFilter);
        if (!path.isEmpty()) {
            exportFile(path.toStdString());
        }
    });
    connect(write_, &QPushButton::clicked, this, [this] { writeToArray(); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Fills the text and sets the buttons before the dialog is first shown.
    showRecord();
}

void SonavirexConfigDialog::showRecord() {
    text_->setPlainText(record_ ? describe(*record_)
                                : QString("The array has not sent its configuration record."));
    export_->setEnabled(record_.has_value());
    // Writing needs a record imported in this dialog, not just the one the array sent, and a save
    // callback.
    write_->setEnabled(record_.has_value() && imported_ && save_ != nullptr);
}

bool SonavirexConfigDialog::importFile(const std::string& path) {
    Record bytes{};
    std::string error;
    // On failure, the held record and the imported flag stay as they were, and only the error is
    // shown.
    if (!device::readFlashConfigFile(path, bytes, error)) {
        problem_->setText(QString::fromStdString(error));
        return false;
    }
    record_ = bytes;
    imported_ = true;
    problem_->clear();
    showRecord();
    return true;
}

bool SonavirexConfigDialog::exportFile(const std::string& path) {
    if (!record_) {
        problem_->setText("No record to export.");
        return false;
    }
    std::string error;
    if (!device::writeFlashConfigFile(path, *record_, error)) {
        problem_->setText(QString::fromStdString(error));
        return false;
    }
    problem_->setText(QString("Exported to %1").arg(QString::fromStdString(path)));
    return true;
}

bool SonavirexConfigDialog::writeToArray() {
    // This checks only for a record and a callback; the need for an import is kept by the button's
    // enabled state.
    if (!record_ || save_ == nullptr) {
        problem_->setText("No array to write to.");
        return false;
    }
    save_(*record_);
    problem_->setText("Written to the array.");
    return true;
}

// Returns the decoded text exactly as shown.
QString SonavirexConfigDialog::recordText() const {
    return text_->toPlainText();
}

QString SonavirexConfigDialog::problem() const {
    return problem_->text();
}

} // namespace sonavirex::ui
