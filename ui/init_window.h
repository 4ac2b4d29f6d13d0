#pragma once

// The initialisation window: shown over the main window while the session
// starts and the engine is built, with the build's progress.

#include <QFrame>

class QLabel;
class QProgressBar;

namespace sonavirex::ui {

class TFormInit : public QFrame {
    Q_OBJECT
public:
    explicit TFormInit(QWidget* parent);

    // 0..100; at 100 the window goes. The steps run on the session's worker,
    // so the window paints the progress as it comes.
    void setProgress(int percent, const QString& text = {});
    int progress() const;

private:
    void centre();

    QLabel* text_;
    QProgressBar* bar_;
};

} // namespace sonavirex::ui
