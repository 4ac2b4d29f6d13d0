/*
 * Builds the listening controls and sends every sound server call through a serial worker via
 * post(). Results come back as queued calls on the window's thread, and each finished job adds one
 * to jobs_done_. The speaker button, the gain and the listening point feed the engine host's
 * listening plan through applyPlan(). Device changes reported by the sound client queue at most
 * one pending listing. refresh(), driven by the window's timer, syncs the buttons and the
 * microphone meter, and gives a tip once when the speaker is wanted but the player stays closed.
 */
#include "ui/listening_panel.h"

#include "audio/capture/input_level.h"
#include "audio/output/listening_player.h"
#include "engine/listening/listening_selection.h"
#include "infra/log/diagnostic_log.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QSlider>
#include <QToolButton>

namespace sonavirex::ui {
namespace {

// The rate asked of the PC microphone; captureRate receives it together with the engine's rate.
constexpr int kMicRate_hz = 48000;

QToolButton* makeToggle(QWidget* parent, const char* name, const QString& text,
                        const QString& hint) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(hint);
    button->setCheckable(true);
    // The button takes no focus, so clicking it does not move keyboard focus.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(88, 28);
    return button;
}

} // namespace

// mic_capture_ is built from mic_source_ and mic_ring_, which are declared before it and so
// already exist.
TListeningPanel::TListeningPanel(app::LiveSession& session, const std::string& play_device,
                                 QWidget* parent)
    : QWidget(parent), session_(session), play_device_(play_device),
      mic_source_(session.soundClient()), mic_capture_("microphone", mic_source_, mic_ring_) {
    setObjectName("ListeningPanel");
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);

    speaker_ = makeToggle(this, "SpeedButtonPlaySound", "Speaker", "Listening on/off");
    // setChecked emits no clicked signal, so speakerClicked does not run here. Down, together with
    // speaker_wanted_ false, means the speaker starts off.
    speaker_->setChecked(true); // down = off
    gain_ = new QSlider(Qt::Horizontal, this);
    gain_->setObjectName("TrackBarSpeakerGain");
    gain_->setRange(0, kGainMax);
    gain_->setValue(kGainDefault);
    gain_->setToolTip("Speaker gain");
    devices_ = new QComboBox(this);
    devices_->setObjectName("ComboBoxPlayDevice");
    devices_->setFixedWidth(88);
    volume_ = new QSlider(Qt::Horizontal, this);
    volume_->setObjectName("TrackBarSpk");
    volume_->setRange(0, audio::kMaxMixerVolume);
    volume_->setPageStep(2048);
    volume_->setToolTip("Output volume");
    mute_ = makeToggle(this, "SpeedButtonMute1", "Mute", "Output mute");
    mic_ = makeToggle(this, "SpeedButtonMicMute", "Microphone", "PC microphone on/off");
    mic_level_ = new QProgressBar(this);
    mic_level_->setObjectName("PaintBoxRecMicLevel");
    mic_level_->setRange(0, audio::InputLevel::kMax);
    mic_level_->setTextVisible(false);
    mic_level_->setFixedHeight(8);

    grid->addWidget(speaker_, 0, 0);
    grid->addWidget(gain_, 1, 0);
    grid->addWidget(devices_, 2, 0);
    grid->addWidget(volume_, 3, 0);
    grid->addWidget(mute_, 4, 0);
    grid->addWidget(mic_, 5, 0);
    grid->addWidget(mic_level_, 6, 0);

    platform::ThreadSpec spec;
    spec.name = "Sound devices";
    worker_ = std::make_unique<platform::SerialWorker>(std::move(spec));

    // The stored device is handed to the listening before any worker job runs.
    session_.listening().setDevice(play_device_);
    connect(speaker_, &QToolButton::clicked, this, &TListeningPanel::speakerClicked);
    connect(gain_, &QSlider::valueChanged, this, [this] { applyPlan(); });
    connect(devices_, &QComboBox::activated, this, &TListeningPanel::deviceChosen);
    connect(volume_, &QSlider::valueChanged, this, [this](int value) {
        // showVolume sets updating_ while it writes read-back values, so those values are not sent
        // to the server again.
        if (updating_) {
            return;
        }
        post([this, value] {
            const std::optional<int> v =
                session_.soundClient().setVolume(audio::SoundFlow::Output, play_device_, value);
            const std::optional<bool> m =
                session_.soundClient().mute(audio::SoundFlow::Output, play_device_);
            // The slider shows only the value the server reports after the set. If no value is
            // read back, the slider stays where the user left it.
            if (v) {
                QMetaObject::invokeMethod(
                    this, [this, v, m] { showVolume(*v, m.value_or(false)); },
                    Qt::QueuedConnection);
            }
        });
    });
    connect(mute_, &QToolButton::clicked, this, [this](bool down) {
        post([this, down] {
            session_.soundClient().setMute(audio::SoundFlow::Output, play_device_, down);
        });
    });
    connect(mic_, &QToolButton::clicked, this, [this](bool down) {
        post([this, down] {
            if (down) {
                // An engine rate of zero or less falls back to 48000 Hz.
                const int fs = session_.engineHost().sampleRate_hz();
                mic_capture_.start("", audio::captureRate(kMicRate_hz, fs > 0 ? fs : 48000));
            } else {
                mic_capture_.stopWithin();
            }
        });
    });
    // A device that comes or goes refreshes the list (the handler runs on
    // the sound client's thread and only queues).
    session_.soundClient().setChangeHandler([this] {
        QMetaObject::invokeMethod(
            this, [this] { queueListing(); }, Qt::QueuedConnection);
    });
    applyPlan();
    queueListing();
}

TListeningPanel::~TListeningPanel() {
    // The change handler is detached first, so no listing is queued while the worker stops; the
    // capture stops last.
    session_.soundClient().setChangeHandler(nullptr);
    worker_->stop();
    mic_capture_.stopWithin();
}

void TListeningPanel::post(std::function<void()> job) {
    worker_->post([this, job = std::move(job)] {
        job();
        // The count rises on the window's thread after the job has finished, so jobsDone() never
        // counts a job that is still running.
        QMetaObject::invokeMethod(
            this, [this] { ++jobs_done_; }, Qt::QueuedConnection);
    });
}

void TListeningPanel::queueListing() {
    // exchange returns the old flag, so only the first change of a burst posts a job; the rest
    // find the flag already set.
    if (!listing_queued_.exchange(true)) {
        post([this] {
            // Cleared before the listing: a change from now on lists again.
            listing_queued_.store(false);
            listDevices();
        });
    }
}

double TListeningPanel::speakerGain() const {
    // The position times 10 over kGainMax: the default 100 gives 1.0, and the top value 1000 gives
    // 10.0.
    return gain_->value() * 10.0 / kGainMax;
}

void TListeningPanel::setListeningPoint(float x_m, float y_m) {
    point_x_ = x_m;
    point_y_ = y_m;
    applyPlan();
}

void TListeningPanel::applyPlan() {
    app::ListeningPlan plan = session_.engineHost().listeningPlan();
    // The engine host's plan is read and only point (with z = 0), gain and selection are replaced,
    // so its other fields stay as they were.
    plan.point = array::MicPosition{point_x_, point_y_, 0.0f};
    plan.speaker_gain = float(speakerGain());
    plan.selection = speaker_wanted_ ? engine::kListenDirectional : engine::kListenNothing;
    session_.engineHost().setListeningPlan(plan);
}

void TListeningPanel::listDevices() {
    // Runs on the worker: the list, volume and mute are read there and shown on the window's
    // thread.
    std::vector<audio::SoundDevice> devices =
        session_.soundClient().devices(audio::SoundFlow::Output);
    const std::optional<int> volume =
        session_.soundClient().volume(audio::SoundFlow::Output, play_device_);
    const std::optional<bool> mute =
        session_.soundClient().mute(audio::SoundFlow::Output, play_device_);
    QMetaObject::invokeMethod(
        this,
        [this, devices = std::move(devices), volume, mute]() mutable {
            showDevices(std::move(devices));
            if (volume) {
                showVolume(*volume, mute.value_or(false));
            }
        },
        Qt::QueuedConnection);
}

void TListeningPanel::showDevices(std::vector<audio::SoundDevice> devices) {
    // The box emits no signals while it is cleared and refilled.
    const QSignalBlocker block(devices_);
    devices_->clear();
    int chosen = -1;
    int fallback = 0;
    for (const audio::SoundDevice& d : devices) {
        // The stored name wins; otherwise the last default device in the list, else the first
        // entry.
        if (d.name == play_device_) {
            chosen = devices_->count();
        }
        if (d.is_default) {
            fallback = devices_->count();
        }
        devices_->addItem(QString::fromStdString(d.description), QString::fromStdString(d.name));
    }
    if (devices.empty()) {
        devices_->addItem(audio::kNoSoundDevices, QString());
        const std::string tip = session_.soundClient().tipText();
        // The tip shows only once, until the next speaker click clears told_no_sound_.
        if (!tip.empty() && !told_no_sound_ && tip_) {
            told_no_sound_ = true;
            tip_(tip);
        }
    }
    devices_->setCurrentIndex(chosen >= 0 ? chosen : fallback);
    listed_ = true;
}

void TListeningPanel::showVolume(int volume, bool mute) {
    updating_ = true;
    volume_->setValue(std::clamp(volume, 0, audio::kMaxMixerVolume));
    mute_->setChecked(mute);
    updating_ = false;
}

void TListeningPanel::chooseDevice(int index) {
    if (index < 0 || index >= devices_->count()) {
        return;
    }
    // setCurrentIndex does not emit activated, so deviceChosen is called here to take the same
    // path as a choice from the list.
    devices_->setCurrentIndex(index);
    deviceChosen(index);
}

void TListeningPanel::deviceChosen(int index) {
    const std::string name = devices_->itemData(index).toString().toStdString();
    if (name == play_device_) {
        return;
    }
    play_device_ = name;
    log("Listening device: '%s'\n", name.c_str());
    // The speaker state is read on the window's thread. The job turns the speaker off around the
    // device switch only if it was on.
    const bool was_on = speaker_wanted_;
    post([this, name, was_on] {
        app::SoundListening& listening = session_.listening();
        if (was_on) {
            listening.setSpeakerOn(false);
        }
        listening.setDevice(name);
        if (was_on) {
            listening.setSpeakerOn(true);
        }
    });
}

void TListeningPanel::speakerClicked(bool down) {
    // Down means off. Clearing told_no_sound_ lets a new failure show its tip again.
    speaker_wanted_ = !down;
    told_no_sound_ = false;
    applyPlan();
    const bool on = speaker_wanted_;
    post([this, on] { session_.listening().setSpeakerOn(on); });
}

void TListeningPanel::setSpeakerWanted(bool on) {
    if (on != speaker_wanted_) {
        // click() toggles the button and emits clicked, so speakerClicked runs just as for a user
        // click.
        speaker_->click();
    }
}

void TListeningPanel::refresh() {
    app::SoundListening& listening = session_.listening();
    // The speaker shows off unless the player plays (or the stream, which
    // starts it, has yet to run).
    if (speaker_wanted_ && listening.state() == audio::PlayerState::Closed &&
        session_.controller().realTimeRunning() && listening.speakerOn() && !listening.playing() &&
        jobs_done_ > 0) {
        // Reached when the speaker is wanted, real time runs and the speaker is on, yet the player
        // is closed and not playing after at least one worker job. An empty tip is replaced by a
        // fixed message.
        const std::string tip = listening.tipText();
        if (!told_no_sound_ && tip_) {
            told_no_sound_ = true;
            tip_(tip.empty() ? std::string("The sound output could not be opened: listening is off")
                             : tip);
        }
    }
    const QSignalBlocker block(speaker_);
    // The blockers keep these state syncs from emitting the buttons' signals.
    speaker_->setChecked(!speaker_wanted_);
    const QSignalBlocker block_mic(mic_);
    mic_->setChecked(mic_capture_.capturing());
    mic_level_->setValue(mic_capture_.level());
}

} // namespace sonavirex::ui
