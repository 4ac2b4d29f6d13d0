#pragma once

// "Advanced Settings": the engine's tuning values, live. Each field is read
// whenever its text changes; a text that is a whole number inside the
// value's range goes to the running engine at once, anything else leaves the
// engine as it is and marks the field (red) until the text is good again.

#include "engine/listening/listening_parameters.h"

#include <QDialog>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QSlider;

namespace sonavirex::app {
class LiveEngineHost;
}

namespace sonavirex::ui {

class TFormAdvancedSettings : public QDialog {
    Q_OBJECT
public:
    TFormAdvancedSettings(app::LiveEngineHost& host, QWidget* parent = nullptr);
    void setSimulatorHandler(std::function<void()> handler) { simulator_ = std::move(handler); }
    // The field of a label ("P_GSS_MU:"), or null.
    QLineEdit* field(const QString& label) const;
    bool marked(const QLineEdit* field) const;

    // A further value field owned by the window (video calibration, delay):
    // the same rule, a good value goes to apply at once.
    QLineEdit* addValueField(const QString& label, double current, engine::ParameterRange range,
                             std::function<void(double)> apply);
    // A button that runs the window's command.
    QPushButton* addCommand(const QString& text, const QString& name, std::function<void()> run);
    // A switch of the window's, on the command row.
    QCheckBox* addSwitch(const QString& text, const QString& name, bool on,
                         std::function<void(bool)> toggled);
    // The listening output ("PlayDevice"): the entries (shown text, unique
    // name) and the current one; choose is called with the unique name.
    void setPlayDevices(const std::vector<std::pair<QString, QString>>& devices, int current,
                        std::function<void(int index)> choose);
    QComboBox* playDevices() { return play_devices_; }
    // The analysis band: the mode list ("Full band", "Octave band", "1/3
    // Octave band") and the low and high edge in FFT bins (0..4096).
    void setBandHandlers(std::function<void(int mode)> mode,
                         std::function<void(int low_bin, int high_bin)> edges);
    QComboBox* bandList() { return band_list_; }
    QSlider* lowBin() { return low_bin_; }
    QSlider* highBin() { return high_bin_; }

private:
    void apply(size_t index);
    bool applyText(QLineEdit* edit, engine::ParameterRange range,
                   const std::function<void(double)>& apply);

    app::LiveEngineHost& host_;
    std::vector<QLineEdit*> fields_;
    std::vector<std::pair<QString, QLineEdit*>> extra_fields_;
    std::function<void()> simulator_;
    QFormLayout* form_ = nullptr;
    QHBoxLayout* commands_ = nullptr;
    QComboBox* band_list_ = nullptr;
    QComboBox* play_devices_ = nullptr;
    std::function<void(int)> play_device_chosen_;
    QSlider* low_bin_ = nullptr;
    QSlider* high_bin_ = nullptr;
    std::function<void(int)> band_mode_;
    std::function<void(int, int)> band_edges_;
};

} // namespace sonavirex::ui
