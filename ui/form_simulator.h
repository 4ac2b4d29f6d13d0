#pragma once

// "Simulator": up to seven point sources, each playing a ".SOUND" file from a
// position in front of the array, heard by the emulated array in place of
// its scene (app::SimulatorSignal), so maps, listening and recording work as
// with a real array. Start switches the emulated array to the simulation and
// restarts real time; Stop gives the array its scene back. The positions are
// typed in units of the base distance and shown in metres (X and Y mirrored,
// as the dialog has always shown them); the labels count the simulated time
// and the real time since Start.

#include "app/live/simulator_signal.h"
#include "device/emulator/scene_signal.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace sonavirex::app {
class LiveSession;
}

namespace sonavirex::ui {

class TFormSimulator : public QDialog {
    Q_OBJECT
public:
    static constexpr int kSources = 7;
    static constexpr int kTimerMs = 20;

    // sound_folder: where the ".SOUND" files are (the program's own folder);
    // scene: what the emulated array hears again after Stop.
    TFormSimulator(app::LiveSession& session, double base_distance_m, std::string sound_folder,
                   device::SceneSettings scene, QWidget* parent = nullptr);
    ~TFormSimulator() override;

    QCheckBox* enableBox(int source) { return rows_[size_t(source)].enable; }
    QComboBox* soundBox(int source) { return rows_[size_t(source)].sound; }
    QLineEdit* edit(int source, int axis) { return rows_[size_t(source)].xyz[size_t(axis)]; }
    QPushButton* startButton() { return start_; }
    // "Audio": the simulated sound is heard on the speakers (the listening
    // output is switched on), and every change starts it afresh (the
    // listening ring is emptied, so no sound of the old sources lingers).
    QCheckBox* audioBox() { return audio_; }
    // Switches the listening output on or off for "Audio" (set by the window).
    void setSpeakerHandler(std::function<void(bool)> handler) { speaker_ = std::move(handler); }
    QLabel* simulatedTime() { return time_; }
    QLabel* realTime() { return time2_; }
    // The sources as the edits say (array frame, metres).
    std::vector<app::SimulatedSource> sources() const;
    bool running() const { return signal_ != nullptr; }
    // Why the simulation could not start ("": it runs).
    QString problem() const { return problem_; }

private:
    struct Row {
        QCheckBox* enable = nullptr;
        QComboBox* sound = nullptr;
        std::array<QLineEdit*, 3> xyz{};
    };
    void start();
    void stop();
    void restartRealTime();
    void onTimer();
    void soundChanged(int source);
    void audioChanged(bool on);
    void emptyListening();

    app::LiveSession& session_;
    double base_distance_m_;
    std::string sound_folder_;
    device::SceneSettings scene_;
    std::array<Row, kSources> rows_;
    QComboBox* amplitude_ = nullptr;
    QCheckBox* same_ = nullptr;
    QCheckBox* audio_ = nullptr;
    std::function<void(bool)> speaker_;
    QPushButton* start_ = nullptr;
    QLabel* time_ = nullptr;
    QLabel* time2_ = nullptr;
    QString problem_;
    std::vector<double> gains_;
    std::shared_ptr<app::SimulatorSignal> signal_;
    bool restart_pending_ = false;
    QElapsedTimer elapsed_;
    QTimer timer_;
};

} // namespace sonavirex::ui
