/*
 * Shows one of two fixed HTML pages, the user guide or the shortcut table, in a read-only text
 * browser inside a dialog. The page chosen at construction sets the object name, the title and the
 * content, and nothing changes them later. text() reads the page back as plain text with its
 * markup stripped.
 */
#include "ui/help_window.h"

#include <QTextBrowser>
#include <QVBoxLayout>

namespace sonavirex::ui {
namespace {

// The guide's HTML. The &gt; entities render as the > of menu paths such as View > Spectrum, and
// the raw string keeps the quotes and line breaks as written.
const char* const kGuide = R"(<h2>Sonavirex user guide</h2>
<p><b>Real time.</b> Connect the array and press <i>Real Time</i> (F5). The acoustic map is
drawn over the camera picture; the dB scale on its right says which level each colour has.
Without an array the emulated one stands in and the status bar says so.</p>
<p><b>Listening.</b> Click a point of the picture: the directional microphone is steered
there and the listening panel plays it. <i>View &gt; Sound Level at Cursor</i> shows the level
at that point beside the pointer; the array's level is in the top right corner of the map.</p>
<p><b>Levels.</b> <i>View &gt; Sound Level</i> chooses the frequency weighting (A, C or Z) and the
time weighting (Slow, Fast, Impulse). To read dB SPL, hold a 94 dB / 1 kHz calibrator to the
array and choose <i>Tools &gt; Level Calibration</i>.</p>
<p><b>Band.</b> <i>View &gt; Spectrum</i> shows the spectrum of a microphone; drag the yellow
markers under its axis to set the band the map is computed in, and cycle the band mode
(full band, octave, third octave) with its button. <i>View &gt; Spectrogram</i> shows the
spectrum over time, <i>View &gt; Signal</i> the waveforms of the last frame.</p>
<p><b>Recording and playback.</b> <i>Record</i> (F6) records the raw audio, the video and the
level track into a project; F7 stops. <i>File &gt; Open</i> plays a project back through the
same engine, so band, frame size and weighting can still be changed.</p>
<p><b>Settings.</b> <i>Tools &gt; Setup</i> holds every setting on its pages; <i>OK</i> applies
them (the engine is rebuilt when a processing setting changed), <i>Cancel</i> changes nothing.
<i>Tools &gt; Advanced Settings</i> tunes the listening stages live.</p>
<p><b>Simulator.</b> <i>Tools &gt; Simulator</i> plays up to seven sound files from positions in
front of the array instead of a real array.</p>)";

// The shortcut table has one row per key or key pair, with three pixels of cell padding.
const char* const kShortcuts = R"(<h2>Keyboard shortcuts</h2>
<table cellpadding="3">
<tr><td><b>F5</b></td><td>Acoustic camera (real time) start/stop</td></tr>
<tr><td><b>F6</b></td><td>Start recording</td></tr>
<tr><td><b>F7</b></td><td>Stop recording and real time</td></tr>
<tr><td><b>Ctrl+K</b></td><td>Add a comment</td></tr>
<tr><td><b>Ctrl+O</b></td><td>Open a project</td></tr>
<tr><td><b>Ctrl+,</b></td><td>Setup</td></tr>
<tr><td><b>F1</b></td><td>This guide</td></tr>
<tr><td><b>1, 2, 3</b></td><td>Map tools (listening point, virtual microphone, eraser)</td></tr>
<tr><td><b>Left / Right</b></td><td>Playback: one hop back / forward</td></tr>
<tr><td><b>Ctrl+Left / Right</b></td><td>Playback: the user video delay</td></tr>
<tr><td><b>F3 / F4</b></td><td>Playback: the time counter</td></tr>
</table>)";

} // namespace

// Any page other than Guide, that is Shortcuts, gets the shortcut object name, title and table.
THelpWindow::THelpWindow(Page page, QWidget* parent) : QDialog(parent) {
    setObjectName(page == Page::Guide ? "HelpGuide" : "HelpShortcuts");
    setWindowTitle(page == Page::Guide ? "User Guide" : "Keyboard Shortcuts");
    // The layout is parented to the dialog, so it is installed on it, and the browser added to it
    // fills the dialog.
    auto* column = new QVBoxLayout(this);
    browser_ = new QTextBrowser(this);
    browser_->setHtml(page == Page::Guide ? kGuide : kShortcuts);
    column->addWidget(browser_);
    // The dialog starts at 560 by 480 pixels, and the user can still resize it.
    resize(560, 480);
}

// Returns the browser's content as plain text, so the page can be read without its HTML tags.
QString THelpWindow::text() const {
    return browser_->toPlainText();
}

} // namespace sonavirex::ui
