/*
 * Lets the user place up to seven sound sources in front of the emulated array and plays them to
 * it in place of its scene. Start reads each enabled row (its on/off box, sound file name and
 * position), opens the sound files and hands the emulator a new app::SimulatorSignal. Stop hands
 * the emulator a scene signal again. Both only stop real time and set restart_pending_; the 20 ms
 * timer starts real time again once the controller is no longer busy, and updates the two time
 * labels while a simulation runs.
 */
#include "ui/form_simulator.h"

#include "app/live/live_session.h"
#include "audio/simulator/simulator_sounds.h"
#include "audio/simulator/source_simulator.h"
#include "device/emulator/scene_signal.h"
#include "infra/log/diagnostic_log.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <random>

namespace sonavirex::ui {
namespace {

// Default sounds and positions (units of the base distance) of the seven sources.
constexpr int kDefaultSound[TFormSimulator::kSources] = {0, 1, 2, 4, 5, 3, 6};
// Each triple is X, Y, Z in base distances; the constructor multiplies it by the base distance and
// negates X and Y for display, and sources() negates them back.
constexpr double kDefaultPosition[TFormSimulator::kSources][3] = {
    {0.5, 0.0, 1.0},  {-0.5, 0.0, 1.0},    {0.0, 0.3, 1.0},  {0.0, -0.3, 1.0},
    {0.1, -0.1, 1.0}, {-0.25, -0.25, 1.0}, {0.25, 0.25, 1.0}};

// Empty, non-numeric, infinite or NaN text all read as 0.0, so a bad edit puts its source at that
// coordinate rather than failing.
double number(const QLineEdit* edit) {
    bool ok = false;
    const double value = edit->text().trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0; // not a number counts as 0
}

} // namespace

TFormSimulator::TFormSimulator(app::LiveSession& session, double base_distance_m,
                               std::string sound_folder, device::SceneSettings scene,
                               QWidget* parent)
    : QDialog(parent), session_(session), base_distance_m_(base_distance_m),
      sound_folder_(std::move(sound_folder)), scene_(std::move(scene)) {
    setObjectName("FormSimulator");
    setWindowTitle("Simulator");
    auto* column = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    const QStringList axes = {"X:", "Y:", "Z:"};
    // One grid row per source: Enable in column 0, the sound in column 1, then label and edit
    // pairs for X, Y and Z in columns 2 to 7.
    for (int i = 0; i < kSources; ++i) {
        Row& row = rows_[size_t(i)];
        row.enable = new QCheckBox("Enable", this);
        row.enable->setObjectName(QString("CheckBoxEnable%1").arg(i + 1));
        row.sound = new QComboBox(this);
        row.sound->setObjectName(QString("ComboBoxSound%1").arg(i + 1));
        for (const std::string& name : audio::simulatorSoundNames()) {
            row.sound->addItem(QString::fromStdString(name));
        }
        row.sound->setCurrentIndex(kDefaultSound[i]);
        grid->addWidget(row.enable, i, 0);
        grid->addWidget(row.sound, i, 1);
        for (int a = 0; a < 3; ++a) {
            // Typed in base distances, shown in metres: X and Y mirrored.
            const double sign = a < 2 ? -1.0 : 1.0;
            // With a base distance of 2.0 m, source 1 (0.5, 0.0, 1.0) shows X as "-1.0000" and Z
            // as "2.0000".
            auto* edit = new QLineEdit(
                QString::asprintf("%.4f", sign * base_distance_m_ * kDefaultPosition[i][a]), this);
            edit->setObjectName(QString("Edit%1%2").arg(QChar('X' + a)).arg(i + 1));
            edit->setMaximumWidth(80);
            row.xyz[size_t(a)] = edit;
            grid->addWidget(new QLabel(axes[a], this), i, 2 + 2 * a);
            grid->addWidget(edit, i, 3 + 2 * a);
        }
        // Connected only after the default sound is chosen, so building the dialog does not run
        // soundChanged.
        connect(row.sound, &QComboBox::currentIndexChanged, this, [this, i] { soundChanged(i); });
    }
    column->addLayout(grid);
    auto* controls = new QHBoxLayout;
    start_ = new QPushButton("Start", this);
    start_->setObjectName("SpeedButtonStart");
    start_->setCheckable(true);
    time_ = new QLabel("00:00.000", this);
    time_->setObjectName("LabelTime");
    time_->setStyleSheet("color: maroon;");
    time2_ = new QLabel("00:00.000", this);
    time2_->setObjectName("LabelTime2");
    time2_->setStyleSheet("color: navy;");
    amplitude_ = new QComboBox(this);
    amplitude_->setObjectName("ComboBoxAmpl");
    for (const char* a : {"1.0", "1.5", "2.0", "2.5", "3.0", "4.0", "5.0", "6.0", "7.0", "8.0",
                          "9.0", "10.0", "11.0", "12.0", "13.0", "14.0", "15.0", "16.0", "20.0"}) {
        amplitude_->addItem(a);
    }
    auto* random_gain = new QPushButton("Random Gain", this);
    random_gain->setObjectName("Button1");
    same_ = new QCheckBox("Same", this);
    same_->setObjectName("CheckBoxSame");
    audio_ = new QCheckBox("Audio", this);
    audio_->setObjectName("CheckBoxAudio");
    for (QWidget* w : std::initializer_list<QWidget*>{start_, time_, time2_, amplitude_,
                                                      random_gain, same_, audio_}) {
        controls->addWidget(w);
    }
    column->addLayout(controls);
    connect(start_, &QPushButton::toggled, this, [this](bool down) {
        if (down) {
            start();
        } else {
            stop();
        }
    });
    // k lies in 0..9999, so each gain lies between 0.1 (k = 0) and about 1.9 (k = 9999), with k =
    // 5000 giving 1.0.
    connect(random_gain, &QPushButton::clicked, this, [this] {
        std::mt19937 generator(std::random_device{}());
        // One gain per possible microphone. Until this button is pressed gains_ stays empty, and
        // start() passes it to the signal as it is.
        gains_.assign(size_t(audio::SourceSimulator::kMaxMics), 1.0);
        for (double& g : gains_) {
            const int k = int(generator() % 32768u) % 10000;
            g = 1.0 + 0.9 * (k - 5000) / 5000.0;
        }
        // start() on a running simulation builds a fresh signal that replaces the current one.
        if (running()) {
            start(); // the gains act from the next block on
        }
    });
    connect(same_, &QCheckBox::toggled, this, [this] { soundChanged(0); });
    connect(audio_, &QCheckBox::toggled, this, &TFormSimulator::audioChanged);
    connect(&timer_, &QTimer::timeout, this, &TFormSimulator::onTimer);
    // Runs for the dialog's whole life; it drives both the pending real-time restart and the
    // labels.
    timer_.start(kTimerMs);
}

// Gives the emulated array its scene back if the dialog closes while the simulation runs.
TFormSimulator::~TFormSimulator() {
    if (running()) {
        stop();
    }
}

// When Audio is switched on the box is already checked, so the ring is emptied first; when it is
// switched off nothing is emptied. In both cases the speaker handler is then called.
void TFormSimulator::audioChanged(bool on) {
    emptyListening();
    if (speaker_) {
        speaker_(on);
    }
}

// Only empties the ring when the simulated sound is heard on the speakers.
void TFormSimulator::emptyListening() {
    if (audio_->isChecked()) {
        session_.listening().ring().requestEmpty();
    }
}

std::vector<app::SimulatedSource> TFormSimulator::sources() const {
    std::vector<app::SimulatedSource> out;
    for (const Row& row : rows_) {
        app::SimulatedSource source;
        source.enabled = row.enable->isChecked();
        // Undoes the display mirroring: an X edit showing -1.0 gives a source at X = 1.0 m.
        source.position = {-number(row.xyz[0]), -number(row.xyz[1]), number(row.xyz[2])};
        out.push_back(source);
    }
    return out;
}

// Also runs when Same is ticked, through the connection that passes source 0.
void TFormSimulator::soundChanged(int source) {
    if (same_->isChecked()) {
        // Every source plays source 1's sound.
        for (int i = 1; i < kSources; ++i) {
            // Blocks this combo's signal so that copying source 1's sound does not call
            // soundChanged again once per row.
            const QSignalBlocker block(rows_[size_t(i)].sound);
            rows_[size_t(i)].sound->setCurrentIndex(rows_[0].sound->currentIndex());
            rows_[size_t(i)].enable->setChecked(true);
        }
    }
    (void)source;
    // A new sound takes effect only when the signal is rebuilt.
    if (running()) {
        start();
    }
}

void TFormSimulator::start() {
    problem_.clear();
    // Only the emulator can take a simulator signal, so on a real array nothing changes apart from
    // problem_ and the button.
    if (!session_.device().emulated()) {
        problem_ = "The simulator stands in for the array: start the program with the emulated "
                   "array to use it";
        // Unchecks Start without emitting toggled, so stop() is not called for a simulation that
        // never began.
        const QSignalBlocker block(start_);
        start_->setChecked(false);
        return;
    }
    std::vector<app::SimulatedSource> list = sources();
    int sounding = 0;
    // list and rows_ share their order, so index i picks both the source and its sound combo.
    for (size_t i = 0; i < list.size(); ++i) {
        if (!list[i].enabled) {
            continue;
        }
        auto file = std::make_shared<audio::SoundFile>();
        const std::string path = sound_folder_ + "/" + rows_[i].sound->currentText().toStdString();
        if (file->open(path)) {
            list[i].sound = file;
            ++sounding;
        } else {
            // A source whose file fails to open stays in the list with no sound attached.
            log("Simulator: '%s' could not be opened; source %i stays silent\n", path.c_str(),
                int(i) + 1);
        }
    }
    // The signal is still built and installed, so running() is true even when nothing sounds.
    if (sounding == 0) {
        problem_ = "No enabled source has a sound file to play";
    }
    // Falls back to a fixed speed when the engine host reports none above zero.
    const double speed = session_.engineHost().soundSpeed() > 0.0f
                             ? double(session_.engineHost().soundSpeed())
                             : 343.21;
    // Empties the ring before the new signal is installed, so that old sound is not heard mixed
    // with the new sources.
    emptyListening();
    signal_ = std::make_shared<app::SimulatorSignal>(session_.device().layout().positions(),
                                                     std::move(list), speed,
                                                     amplitude_->currentText().toDouble(), gains_);
    session_.device().emulator().setSignal(signal_);
    elapsed_.start();
    // The emulator takes the signal only at its next start, so real time must be restarted.
    restartRealTime();
}

void TFormSimulator::stop() {
    // running() becomes false here, even if the array is no longer emulated.
    signal_.reset();
    // When the array is not emulated, no simulator signal can have been installed, so nothing is
    // put back.
    if (session_.device().emulated()) {
        session_.device().emulator().setSignal(std::make_shared<device::SceneSignal>(scene_));
        restartRealTime();
    }
}

// Does not start real time at once; onTimer starts it later, once the controller is free.
void TFormSimulator::restartRealTime() {
    // The emulated array takes a new signal at its next start.
    app::SessionController& controller = session_.controller();
    if (controller.realTimeRunning()) {
        controller.stopRealTime();
    }
    restart_pending_ = true;
}

void TFormSimulator::onTimer() {
    app::SessionController& controller = session_.controller();
    // If real time is already running again (started elsewhere), the pending flag is cleared
    // without starting it twice.
    if (restart_pending_ && !controller.busy()) {
        restart_pending_ = false;
        if (!controller.realTimeRunning()) {
            controller.startRealTime();
        }
    }
    // After Stop the labels keep the last times they showed.
    if (signal_) {
        signal_->setDebugTiming(session_.engineHost().debugTiming());
        time_->setText(
            QString::fromStdString(audio::simulatorTimeText(signal_->simulatedSeconds())));
        time2_->setText(
            QString::fromStdString(audio::simulatorTimeText(elapsed_.elapsed() / 1000.0)));
    }
}

} // namespace sonavirex::ui
