/*
 * Shows the console buffer as a painted list of fixed-pitch lines. append() adds text and jumps to
 * the end when the buffer asks for it. The wheel scrolls the buffer with a tick time stamp, and a
 * periodic timer asks the buffer whether following should resume, then jumps to the end. Each jump
 * needs the visible line count, taken from the widget height and the font.
 */
#include "ui/console_view.h"

#include "infra/log/diagnostic_log.h"
#include "platform/tick_clock.h"

#include <QFontDatabase>
#include <QPainter>
#include <QWheelEvent>

namespace sonavirex::ui {

QFont consoleFont() {
    // Built once, on the first call: the font file is registered with the application and the
    // result is logged.
    static const QFont font = [] {
        const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
        const int id = QFontDatabase::addApplicationFont(path);
        log("AddFont(%s) %s \n", path, id >= 0 ? "OK" : "FAIL");
        QFont chosen = id >= 0 ? QFont(QFontDatabase::applicationFontFamilies(id).value(0))
                               : QFontDatabase::systemFont(QFontDatabase::FixedFont);
        chosen.setPixelSize(12);
        chosen.setStyleHint(QFont::TypeWriter);
        return chosen;
    }();
    return font;
}

TConsoleView::TConsoleView(QWidget* parent) : QWidget(parent), font_(consoleFont()) {
    setObjectName("ConsoleView");
    // paintEvent fills the whole rectangle itself, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The timer runs for the widget's whole life and only polls the buffer.
    timer_.setInterval(164);
    connect(&timer_, &QTimer::timeout, this, &TConsoleView::onTimer);
    timer_.start();
}

size_t TConsoleView::visibleLineCount() const {
    const int line_height = QFontMetrics(font_).height();
    // At least one line, even when the widget is shorter than a line; e.g. 100 px at a 15 px line
    // height gives 6.
    return size_t(std::max(1, height() / std::max(1, line_height)));
}

void TConsoleView::append(std::string_view text) {
    const AppendResult result = buffer_.append(text);
    if (result.scroll_to_end) {
        buffer_.showEnd(visibleLineCount());
    }
    update();
}

void TConsoleView::onTimer() {
    if (buffer_.followResumeDue(platform::steadyTicks())) {
        buffer_.resumeFollowing();
        buffer_.showEnd(visibleLineCount());
        update();
    }
}

void TConsoleView::wheelEvent(QWheelEvent* event) {
    // One notch is 120 in angle delta, so smaller steps from fine-grained devices give 0 and do
    // not scroll; a wheel turned up (positive) scrolls by a negative count of lines.
    const int notches = event->angleDelta().y() / 120;
    if (notches != 0) {
        buffer_.scrollLines(-notches, platform::steadyTicks());
        update();
    }
    event->accept();
}

void TConsoleView::resizeEvent(QResizeEvent*) {
    // Only while following; a view the user scrolled keeps its place.
    if (buffer_.following()) {
        buffer_.showEnd(visibleLineCount());
    }
}

void TConsoleView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    painter.setFont(font_);
    painter.setPen(palette().text().color());
    const QFontMetrics metrics(font_);
    // The first baseline sits 2 px below the top, lines start at x 4 minus the horizontal scroll,
    // and drawing stops once a line's top is below the widget.
    int y = metrics.ascent() + 2;
    for (const ConsoleLine& line : buffer_.visibleLines()) {
        if (y - metrics.ascent() > height()) {
            break;
        }
        painter.drawText(4 - buffer_.horizontalScroll(), y,
                         QString::fromUtf8(line.text.data(), qsizetype(line.text.size())));
        y += metrics.height();
    }
}

} // namespace sonavirex::ui
