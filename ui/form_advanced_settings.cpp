/*
 * Builds the advanced settings dialog: one line edit per listening parameter in the advanced field
 * table, live switches for zeta mode and GSS updates, a command row the owner fills through
 * addCommand and addSwitch, a play device list and band mode and edge controls. Every edit runs
 * through applyText, which parses the text against a range, passes a good value to a callback and
 * marks a bad one. The engine is only touched inside host_.withEngine; the play device, band and
 * simulator controls only call handlers the owner installs and do nothing until those are set.
 */
#include "ui/form_advanced_settings.h"

#include "app/live/live_engine_host.h"
#include "app/setup/advanced_fields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace sonavirex::ui {
namespace {

constexpr int kBandBins = 4096;

} // namespace

TFormAdvancedSettings::TFormAdvancedSettings(app::LiveEngineHost& host, QWidget* parent)
    : QDialog(parent), host_(host) {
    setObjectName("FormAdvancedSettings");
    setWindowTitle("Advanced Settings");
    auto* column = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form_ = form;
    const auto& fields = app::advancedFields();
    // value starts from the default parameters and is overwritten by the running engine's value
    // inside the withEngine callback.
    engine::ListeningParameters defaults;
    for (size_t i = 0; i < fields.size(); ++i) {
        double value = engine::listeningParameter(defaults, fields[i].parameter);
        host_.withEngine([&](const engine::AcousticEngine& engine) {
            value = engine.listening().parameter(fields[i].parameter);
        });
        auto* edit = new QLineEdit(QString::fromStdString(app::advancedFieldText(value)), this);
        // The object name is the label without its colon, e.g. "P_GSS_MU:" becomes "P_GSS_MU".
        edit->setObjectName(QString(fields[i].label).remove(':'));
        edit->setProperty("marked", false);
        form->addRow(fields[i].label, edit);
        // fields_ stays parallel to advancedFields(): entry i is the edit of field i, which
        // field() and apply() rely on.
        fields_.push_back(edit);
        // Every keystroke re-parses and, if good, re-applies; i is captured by value so each edit
        // applies its own parameter.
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
            // Checking the box sets the GSS update interval to 1000; clearing it sets 0.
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
    commands_ = new QHBoxLayout;
    column->addLayout(commands_);
    auto* play = new QHBoxLayout;
    play_devices_ = new QComboBox(this);
    play_devices_->setObjectName("PlayDevice");
    play->addWidget(play_devices_, 1);
    column->addLayout(play);
    // activated fires only when the user picks an entry, not on setCurrentIndex, and is ignored
    // while no handler is installed.
    connect(play_devices_, &QComboBox::activated, this, [this](int index) {
        if (play_device_chosen_) {
            play_device_chosen_(index);
        }
    });
    auto* band = new QHBoxLayout;
    band_list_ = new QComboBox(this);
    band_list_->setObjectName("BandList");
    for (const char* text : {"Full band", "Octave band", "1/3 Octave band"}) {
        band_list_->addItem(text);
    }
    band->addWidget(band_list_);
    auto slider = [this](const char* name, int value) {
        auto* bar = new QSlider(Qt::Horizontal, this);
        bar->setObjectName(name);
        // Both sliders span 0..4096 bins; the low one starts at 0 and the high one at 4096, so the
        // initial band is the full range.
        bar->setRange(0, kBandBins);
        bar->setValue(value);
        return bar;
    };
    low_bin_ = slider("BandLowBin", 0);
    high_bin_ = slider("BandHighBin", kBandBins);
    band->addWidget(low_bin_, 1);
    band->addWidget(high_bin_, 1);
    column->addLayout(band);
    connect(band_list_, &QComboBox::currentIndexChanged, this, [this](int mode) {
        if (band_mode_) {
            band_mode_(mode);
        }
    });
    for (QSlider* bar : {low_bin_, high_bin_}) {
        // Either slider moving reports both edges, so the handler always receives the current
        // pair.
        connect(bar, &QSlider::valueChanged, this, [this] {
            if (band_edges_) {
                band_edges_(low_bin_->value(), high_bin_->value());
            }
        });
    }
}

void TFormAdvancedSettings::setBandHandlers(std::function<void(int)> mode,
                                            std::function<void(int, int)> edges) {
    // Installed after construction; the band controls stay silent until then.
    band_mode_ = std::move(mode);
    band_edges_ = std::move(edges);
}

QLineEdit* TFormAdvancedSettings::addValueField(const QString& label, double current,
                                                engine::ParameterRange range,
                                                std::function<void(double)> apply) {
    auto* edit = new QLineEdit(QString::fromStdString(app::advancedFieldText(current)), this);
    edit->setObjectName(QString(label).remove(':'));
    edit->setProperty("marked", false);
    form_->addRow(label, edit);
    // Extra fields are kept with their labels so field() can find them after the built-in ones.
    extra_fields_.emplace_back(label, edit);
    connect(edit, &QLineEdit::textChanged, this,
            [this, edit, range, apply = std::move(apply)] { applyText(edit, range, apply); });
    return edit;
}

QPushButton* TFormAdvancedSettings::addCommand(const QString& text, const QString& name,
                                               std::function<void()> run) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(name);
    // run is moved into the slot; the button only forwards clicks to it.
    connect(button, &QPushButton::clicked, this, [run = std::move(run)] { run(); });
    commands_->addWidget(button);
    return button;
}

QCheckBox* TFormAdvancedSettings::addSwitch(const QString& text, const QString& name, bool on,
                                            std::function<void(bool)> toggled) {
    auto* box = new QCheckBox(text, this);
    box->setObjectName(name);
    box->setChecked(on);
    connect(box, &QCheckBox::toggled, this,
            [toggled = std::move(toggled)](bool now) { toggled(now); });
    commands_->addWidget(box);
    return box;
}

void TFormAdvancedSettings::setPlayDevices(const std::vector<std::pair<QString, QString>>& devices,
                                           int current, std::function<void(int)> choose) {
    play_device_chosen_ = nullptr; // filling the list chooses nothing
    play_devices_->clear();
    for (const auto& [text, name] : devices) {
        play_devices_->addItem(text, name);
    }
    play_devices_->setCurrentIndex(current);
    play_device_chosen_ = std::move(choose);
}

QLineEdit* TFormAdvancedSettings::field(const QString& label) const {
    const auto& fields = app::advancedFields();
    for (size_t i = 0; i < fields.size(); ++i) {
        // A built-in label maps to fields_ at the same index; an unknown label falls through to
        // the extra fields, and then to null.
        if (label == fields[i].label) {
            return fields_[i];
        }
    }
    for (const auto& [text, edit] : extra_fields_) {
        if (label == text) {
            return edit;
        }
    }
    return nullptr;
}

bool TFormAdvancedSettings::marked(const QLineEdit* field) const {
    // A null field counts as unmarked.
    return field != nullptr && field->property("marked").toBool();
}

void TFormAdvancedSettings::apply(size_t index) {
    const app::AdvancedField& field = app::advancedFields()[index];
    // The range comes from the parameter itself, and the callback writes the parsed value into the
    // running engine's listening parameters.
    applyText(fields_[index], engine::listeningParameterRange(field.parameter), [&](double value) {
        host_.withEngine([&](engine::AcousticEngine& engine) {
            engine.listening().setParameter(field.parameter, value);
        });
    });
}

bool TFormAdvancedSettings::applyText(QLineEdit* edit, engine::ParameterRange range,
                                      const std::function<void(double)>& apply) {
    // parseAdvancedValue gives nothing for text it rejects or that lies outside range; the engine
    // then keeps its last good value.
    const std::optional<double> value = app::parseAdvancedValue(edit->text().toStdString(), range);
    if (value) {
        apply(*value);
    }
    // The marked property and the red background follow the latest text: a good value clears both,
    // so correcting the text unmarks the field without another step.
    edit->setProperty("marked", !value.has_value());
    edit->setStyleSheet(value ? QString() : QString("background: #ffb0b0;"));
    return value.has_value();
}

} // namespace sonavirex::ui
