#pragma once

// "Advanced Settings": the engine's tuning values, live. Each field is read
// whenever its text changes; a text that is a whole number inside the
// value's range goes to the running engine at once, anything else leaves the
// engine as it is and marks the field (red) until the text is good again.

#include <QDialog>
#include <functional>
#include <vector>

class QCheckBox;
class QLineEdit;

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

private:
    void apply(size_t index);

    app::LiveEngineHost& host_;
    std::vector<QLineEdit*> fields_;
    std::function<void()> simulator_;
};

} // namespace sonavirex::ui
