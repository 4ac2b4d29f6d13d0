#pragma once

// "Sonavirex Config": the array's configuration record as the program read
// it (serial, revision, meteo board, camera modes, geometry), its export to
// and import from ".SXFlashConfig" files, and writing an imported record
// back to the array. Import checks the file's size and framing; a refused
// file leaves the shown record as it was and says why.

#include "device/protocol/protocol_constants.h"

#include <QDialog>
#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace sonavirex::ui {

class SonavirexConfigDialog final : public QDialog {
    Q_OBJECT
public:
    using Record = std::array<uint8_t, device::kFlashRecordBytes>;

    // record: the array's record (nullopt: none read yet). save: writes a
    // record to the array (null: no array to write to).
    SonavirexConfigDialog(
        std::optional<Record> record,
        std::function<void(std::span<const uint8_t, device::kFlashRecordBytes>)> save,
        QWidget* parent = nullptr);

    // The buttons' work, without the file dialogs. True when done; the
    // reason is shown otherwise.
    bool importFile(const std::string& path);
    bool exportFile(const std::string& path);
    bool writeToArray();

    QString recordText() const;
    QString problem() const;
    const std::optional<Record>& record() const { return record_; }

private:
    void showRecord();

    std::optional<Record> record_;
    bool imported_ = false; // the shown record came from a file
    std::function<void(std::span<const uint8_t, device::kFlashRecordBytes>)> save_;
    QPlainTextEdit* text_ = nullptr;
    QLabel* problem_ = nullptr;
    QPushButton* export_ = nullptr;
    QPushButton* write_ = nullptr;
};

} // namespace sonavirex::ui
