#pragma once

// The header window: product, "Acoustic Camera", the version line, the
// array's firmware and the release date. During start-up it fades as the
// initialisation progresses (opacity (100 - p/4) % of the start, never
// rising, gone at 100 %); opened as the About box it has "OK", and a click
// on "OK", the logo or a label closes it.

#include <QDialog>
#include <optional>

class QGraphicsOpacityEffect;
class QLabel;

namespace sonavirex::ui {

struct HeaderFacts {
    QString product = "Sonavirex";
    QString version;             // "1.2"
    QString build;               // "3"
    std::optional<int> firmware; // the array's stored version value
    int firmware_build = 0;
    QString release_date;
};

// This program's facts (version and build from the build, no firmware).
HeaderFacts programHeaderFacts();

// "v%i.%i.%i.%03i": major = value / 64 + 1, then bits 3-5, bits 0-2, the build.
QString firmwareText(int value, int build);
// The opacity for progress p (0..100) from the start opacity, never above current.
double headerOpacity(double start, int percent, double current);

class THeaderWindow : public QDialog {
    Q_OBJECT
public:
    THeaderWindow(const HeaderFacts& facts, bool about_box, QWidget* parent = nullptr);
    // Start-up: the initialisation's progress.
    void setProgress(int percent);
    double opacity() const { return opacity_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    double start_opacity_ = 0.9;
    double opacity_ = 0.9;
    QGraphicsOpacityEffect* fade_ = nullptr; // start-up form only
};

} // namespace sonavirex::ui
