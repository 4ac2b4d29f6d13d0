/*
 * Fills a form of combo boxes, a spin box and a check box from the recorder options read out of
 * the settings. Each combo item carries its stored value as item data. store reads the options
 * again, overwrites only the fields this box shows and writes them back.
 */
#include "ui/screen_recorder_setup_box.h"

#include "app/export/export_rules.h"
#include "app/export/screen_recorder_options.h"
#include "app/setup/codec_availability.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QSpinBox>

namespace sonavirex::ui {
namespace {

QComboBox* namedCombo(QWidget* parent, const char* name) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    return box;
}

// A value not among the items selects the first one. A stored value outside the list therefore
// falls back to the first source, "Auto", the first action, the first encoder or one thread.
void select(QComboBox* box, const QVariant& value) {
    const int index = box->findData(value);
    box->setCurrentIndex(index >= 0 ? index : 0);
}

} // namespace

TScreenRecorderSetupBox::TScreenRecorderSetupBox(const SettingsValues& settings, QWidget* parent)
    : QGroupBox("Video Export (Screen Recorder)", parent) {
    setObjectName("ScreenRecorderBox");
    const app::ScreenRecorderOptions options = app::screenRecorderOptions(settings);
    auto* form = new QFormLayout(this);

    window_ = namedCombo(this, "ExportWindow");
    // The item data is the enum's integer value, which store casts back to ExportSource.
    for (int s = 0; s < 4; ++s) {
        window_->addItem(app::exportSourceName(app::ExportSource(s)), s);
    }
    select(window_, int(options.source));
    form->addRow("Window:", window_);

    rate_ = namedCombo(this, "ExportFps");
    // Data 0 marks the automatic rate; the items from 15 to 30 are fixed rates.
    rate_->addItem("Auto", 0);
    for (int fps = 15; fps <= 30; ++fps) {
        rate_->addItem(QString::number(fps), fps);
    }
    select(rate_, options.frame_rate_setting);
    form->addRow("FPS:", rate_);

    action_ = namedCombo(this, "ExportPostProcess");
    for (int a = 0; a < 4; ++a) {
        action_->addItem(app::postProcessName(a), a);
    }
    select(action_, options.post_process);
    form->addRow("Post Process Action:", action_);

    encoder_ = namedCombo(this, "ExportEncoder");
    // Only encoders marked as working are offered.
    for (const app::EncoderEntry& entry : app::CodecAvailability::instance().encoders()) {
        if (entry.works) {
            encoder_->addItem(entry.display, QString(entry.codec));
        }
    }
    // A stored encoder that is not offered is added under its own name. Opening and storing the
    // box therefore keeps it rather than replacing it with the first entry.
    if (encoder_->findData(QString::fromStdString(options.encoder)) < 0) {
        encoder_->addItem(QString::fromStdString(options.encoder),
                          QString::fromStdString(options.encoder));
    }
    select(encoder_, QString::fromStdString(options.encoder));
    form->addRow("Encoder:", encoder_);

    quality_ = new QSpinBox(this);
    quality_->setObjectName("ExportQuality");
    quality_->setRange(0, 6);
    quality_->setValue(options.quality);
    form->addRow("Quality/Bitrate:", quality_);

    threads_ = namedCombo(this, "ExportThreads");
    for (int i = 1; i <= 4; ++i) {
        threads_->addItem(QString::number(i), i);
    }
    select(threads_, options.threads);
    form->addRow("Max threads:", threads_);

    cursor_shadow_ = new QCheckBox("Add Mouse Cursor Shadow", this);
    cursor_shadow_->setObjectName("ExportCursorShadow");
    cursor_shadow_->setChecked(options.cursor_shadow);
    form->addRow(cursor_shadow_);
}

void TScreenRecorderSetupBox::store(SettingsValues& settings) const {
    // Starting from the stored options keeps every field this box does not edit.
    app::ScreenRecorderOptions options = app::screenRecorderOptions(settings);
    options.source = app::ExportSource(window_->currentData().toInt());
    options.frame_rate_setting = rate_->currentData().toInt();
    options.post_process = action_->currentData().toInt();
    options.encoder = encoder_->currentData().toString().toStdString();
    options.quality = quality_->value();
    options.threads = threads_->currentData().toInt();
    options.cursor_shadow = cursor_shadow_->isChecked();
    app::storeScreenRecorderOptions(options, settings);
}

} // namespace sonavirex::ui
