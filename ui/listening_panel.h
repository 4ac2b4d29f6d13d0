#pragma once

// The listening controls of the main window: the speaker button
// (SpeedButtonPlaySound, down = speaker off), the speaker gain
// (TrackBarSpeakerGain, 0..1000, gain = position x 10 / 1000), the output
// device (ComboBoxPlayDevice: descriptions shown, unique names kept; the
// server's default when the stored name is gone; "no sound devices" when
// there are none), the output volume and mute (TrackBarSpk,
// SpeedButtonMute1), and the PC microphone (SpeedButtonMicMute, down =
// capturing at 48000 Hz, with its 0..32 level in PaintBoxRecMicLevel).
//
// Everything that talks to the sound server runs on the panel's own worker
// thread and reports back through queued calls, so the window's thread never
// waits. The speaker turns the directional beam on at the listening point
// (the picture's centre until the map sets another).

#include "app/live/live_session.h"
#include "audio/capture/pcm_capture.h"
#include "audio/output/pcm_ring.h"
#include "audio/pulse/pulse_source.h"
#include "audio/pulse/sound_devices.h"
#include "platform/serial_worker.h"

#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QProgressBar;
class QSlider;
class QToolButton;

namespace sonavirex::ui {

class TListeningPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGainMax = 1000;
    static constexpr int kGainDefault = 100;

    // play_device: the stored output's unique name ("" for the default).
    TListeningPanel(app::LiveSession& session, const std::string& play_device,
                    QWidget* parent = nullptr);
    ~TListeningPanel() override;

    // Shows a tip (set by the window).
    void setTipHandler(std::function<void(const std::string&)> tip) { tip_ = std::move(tip); }
    // The window's timer: buttons and meter follow the player and capture.
    void refresh();

    // The output chosen (unique name; "" for the server's default).
    std::string playDevice() const { return play_device_; }
    double speakerGain() const;
    void setListeningPoint(float x_m, float y_m);
    // As the speaker button would: the listening output on or off.
    void setSpeakerWanted(bool on);
    bool speakerWanted() const { return speaker_wanted_; }

    QToolButton& speakerButton() { return *speaker_; }
    QSlider& gainBar() { return *gain_; }
    QComboBox& deviceBox() { return *devices_; }
    // The output at index of deviceBox() chosen as from the list itself.
    void chooseDevice(int index);
    QToolButton& micButton() { return *mic_; }
    QProgressBar& micLevel() { return *mic_level_; }
    QSlider& volumeBar() { return *volume_; }
    QToolButton& muteButton() { return *mute_; }
    // Filled once the worker listed the devices.
    bool devicesListed() const { return listed_; }

    // Worker thread jobs done (tests wait for this to reach a count).
    int jobsDone() const { return jobs_done_; }

private:
    void post(std::function<void()> job);
    void listDevices();
    // Queues a listing unless one is queued and not begun yet: a burst of
    // device changes costs one round trip to the server, not one each.
    void queueListing();
    void showDevices(std::vector<audio::SoundDevice> devices);
    void speakerClicked(bool down);
    void deviceChosen(int index);
    void applyPlan();
    void showVolume(int volume, bool mute);

    app::LiveSession& session_;
    std::function<void(const std::string&)> tip_;
    QToolButton* speaker_ = nullptr;
    QSlider* gain_ = nullptr;
    QComboBox* devices_ = nullptr;
    QSlider* volume_ = nullptr;
    QToolButton* mute_ = nullptr;
    QToolButton* mic_ = nullptr;
    QProgressBar* mic_level_ = nullptr;
    std::string play_device_;
    bool listed_ = false;
    bool speaker_wanted_ = false; // the user's last choice
    bool told_no_sound_ = false;
    float point_x_ = 0.0f;
    float point_y_ = 0.0f;
    int jobs_done_ = 0;
    std::atomic<bool> listing_queued_{false};
    bool updating_ = false; // guards the controls while read-back values are shown

    audio::PulseSource mic_source_;
    audio::PcmRing mic_ring_; // the recorder's sound
    audio::PcmCapture mic_capture_;
    std::unique_ptr<platform::SerialWorker> worker_; // last: its jobs use the members above
};

} // namespace sonavirex::ui
