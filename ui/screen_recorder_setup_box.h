#pragma once

// Setup's "Video Export (Screen Recorder)" box: the recorder's source,
// frame rate, post-process action, encoder, quality, threads and cursor,
// edited on the dialog's copy of the settings.

#include "infra/settings/settings_values.h"

#include <QGroupBox>

class QCheckBox;
class QComboBox;
class QSpinBox;

namespace sonavirex::ui {

class TScreenRecorderSetupBox : public QGroupBox {
    Q_OBJECT
public:
    TScreenRecorderSetupBox(const SettingsValues& settings, QWidget* parent);

    // Writes the controls' values into settings.
    void store(SettingsValues& settings) const;

private:
    QComboBox* window_ = nullptr;
    QComboBox* rate_ = nullptr;
    QComboBox* action_ = nullptr;
    QComboBox* encoder_ = nullptr;
    QSpinBox* quality_ = nullptr;
    QComboBox* threads_ = nullptr;
    QCheckBox* cursor_shadow_ = nullptr;
};

} // namespace sonavirex::ui
