#include "ui/form_advanced_settings.h"

#include "app/live/live_engine_host.h"
#include "app/setup/advanced_fields.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace sonavirex::ui {

TFormAdvancedSettings::TFormAdvancedSettings(app::LiveEngineHost& host, QWidget* parent)
    : QDialog(parent), host_(host) {
    setObjectName("FormAdvancedSettings");
    setWindowTitle("Advanced Settings");
    auto* column = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    const auto& fields = app::advancedFields();
    engine::ListeningParameters defaults;
    for (size_t i = 0; i < fields.size(); ++i) {
        double value = engine::listeningParameter(defaults, fields[i].parameter);
        host_.withEngine([&](const engine::AcousticEngine& engine) {
            value = engine.listening().parameter(fields[i].parameter);
        });
        auto* edit = new QLineEdit(QString::fromStdString(app::advancedFieldText(value)), this);
        edit->setObjectName(QString(fields[i].label).remove(':'));
        edit->setProperty("marked", false);
        form->addRow(fields[i].label, edit);
        fields_.push_back(edit);
        connect(edit, &QLineEdit::textChanged, this, [this, i] { apply(i); });
    }
    column->addLayout(form);
    auto* row = new QHBoxLayout;
    auto* zeta = new QCheckBox("Zeta", this);
    zeta->setObjectName("Zeta");
    connect(zeta, &QCheckBox::toggled, this, [this](bool on) {
        host_.withEngine([on](engine::AcousticEngine& engine) { engine.setZetaMode(on); });
    });
    auto* gss = new QCheckBox("gssOptimization", this);
    gss->setObjectName("gssOptimization");
    connect(gss, &QCheckBox::toggled, this, [this](bool on) {
        host_.withEngine([on](engine::AcousticEngine& engine) {
            engine.listening().setParameter(engine::ListeningParameter::GssUpdateInterval,
                                            on ? 1000.0 : 0.0);
        });
    });
    auto* simulator = new QPushButton("Simulator", this);
    simulator->setObjectName("AdvancedSimulator");
    connect(simulator, &QPushButton::clicked, this, [this] {
        if (simulator_) {
            simulator_();
        }
    });
    row->addWidget(zeta);
    row->addWidget(gss);
    row->addWidget(simulator);
    column->addLayout(row);
}

QLineEdit* TFormAdvancedSettings::field(const QString& label) const {
    const auto& fields = app::advancedFields();
    for (size_t i = 0; i < fields.size(); ++i) {
        if (label == fields[i].label) {
            return fields_[i];
        }
    }
    return nullptr;
}

bool TFormAdvancedSettings::marked(const QLineEdit* field) const {
    return field != nullptr && field->property("marked").toBool();
}

void TFormAdvancedSettings::apply(size_t index) {
    const app::AdvancedField& field = app::advancedFields()[index];
    QLineEdit* edit = fields_[index];
    const std::optional<double> value = app::parseAdvancedValue(
        edit->text().toStdString(), engine::listeningParameterRange(field.parameter));
    if (value) {
        host_.withEngine([&](engine::AcousticEngine& engine) {
            engine.listening().setParameter(field.parameter, *value);
        });
    }
    edit->setProperty("marked", !value.has_value());
    edit->setStyleSheet(value ? QString() : QString("background: #ffb0b0;"));
}

} // namespace sonavirex::ui
