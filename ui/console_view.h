#pragma once

// The console panel: the user-level event lines of the session over the
// console buffer. New text is followed unless the user scrolled within the
// last 5 s; a 164 ms timer resumes following.

#include "infra/console/console_buffer.h"

#include <QFont>
#include <QTimer>
#include <QWidget>
#include <string_view>

namespace sonavirex::ui {

class TConsoleView : public QWidget {
    Q_OBJECT
public:
    static constexpr size_t kCapacity = 32768;

    explicit TConsoleView(QWidget* parent = nullptr);

    // Window thread. Other threads post their pieces here (queued).
    void append(std::string_view text);
    const ConsoleBuffer& buffer() const { return buffer_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    size_t visibleLineCount() const;
    void onTimer();

    ConsoleBuffer buffer_{kCapacity};
    QFont font_;
    QTimer timer_;
};

// The fixed-pitch font of the consoles: DejaVu Sans Mono when installed,
// else the system's fixed font.
QFont consoleFont();

} // namespace sonavirex::ui
