/*
 * Turns the map view's Qt mouse, wheel, key and context-menu events into plane points for the map
 * pointer, then recomposes or repaints the view when the pointer reports a change. The constructor
 * hooks this object into the view as its event filter, decorator, picture-rect source and
 * paint-over callback, and the destructor removes those hooks. Every conversion between view
 * pixels and plane points goes through the zoom box's origin and a view geometry built from the
 * current calibration and the targets' plane extent. A blink timer flips a flag that is passed
 * into the markers and recomposes the view on each tick.
 */
#include "ui/map_pointer_interaction.h"

#include "app/mapview/map_markers.h"
#include "engine/core/acoustic_engine.h"
#include "engine/render/render_state.h"
#include "platform/tick_clock.h"
#include "ui/map_surface.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

namespace sonavirex::ui {
namespace {

// Default and any value not listed fall through to the arrow cursor.
Qt::CursorShape cursorShape(app::MapCursor cursor) {
    switch (cursor) {
    case app::MapCursor::Directional:
        return Qt::PointingHandCursor;
    case app::MapCursor::Level:
        return Qt::CrossCursor;
    case app::MapCursor::DirectionalLevel:
        return Qt::UpArrowCursor;
    case app::MapCursor::Eraser:
        return Qt::OpenHandCursor;
    case app::MapCursor::Default:
        break;
    }
    return Qt::ArrowCursor;
}

} // namespace

// A null clock falls back to the steady tick source. pointer_ is built from *targets_, which works
// only because targets_ is declared before pointer_ and so already holds the moved-in targets.
TMapPointerInteraction::TMapPointerInteraction(TMapSurface& view,
                                               std::unique_ptr<app::EngineMapTargets> targets,
                                               const char* menuName,
                                               const platform::TickSource* clock)
    : QObject(&view), view_(view), targets_(std::move(targets)), menu_name_(menuName),
      pointer_(*targets_, clock != nullptr ? *clock : platform::steadyTickSource()) {
    // Moves arrive without a button held, so the level readout follows the bare cursor.
    view_.setMouseTracking(true);
    // The view takes focus on a click, so it then receives the 1 to 3 keys the armed eraser uses.
    view_.setFocusPolicy(Qt::ClickFocus);
    view_.installEventFilter(this);
    view_.setDecorator([this](const engine::PixelSurface& surface) { decorate(surface); });
    view_.setPictureRect([this] { return pictureRect(); });
    view_.setPaintOver([this](QPainter& painter) { paintOver(painter); });
    // The first composed image already uses the initial calibration's overlay.
    view_.setCalibration(calibration_.overlay());
    blink_.setInterval(kBlinkMs);
    // Each tick refreshes rather than only repainting, because the blink flag is read in decorate,
    // which runs inside the recompose.
    connect(&blink_, &QTimer::timeout, this, [this] {
        blink_hidden_ = !blink_hidden_;
        view_.refresh();
    });
    blink_.start();
}

// Every callback the view holds captures this. Clearing them stops the view from calling into a
// destroyed object.
TMapPointerInteraction::~TMapPointerInteraction() {
    view_.removeEventFilter(this);
    view_.setDecorator(nullptr);
    view_.setPictureRect(nullptr);
    view_.setPaintOver(nullptr);
}

// refresh recomposes with the new overlay. update repaints, because the picture rect depends on
// the calibration's fbs.
void TMapPointerInteraction::setCalibration(const app::MapCalibration& calibration) {
    calibration_ = calibration;
    view_.setCalibration(calibration_.overlay());
    view_.refresh();
    view_.update();
    Q_EMIT calibrationChanged(calibration_);
}

QRect TMapPointerInteraction::pictureRect() const {
    const app::BoxRect box = zoom_.box(view_.width(), view_.height());
    const double z = zoom_.viewZoom(calibration_.fbs);
    const int w = int(std::lround(box.width * z));
    const int h = int(std::lround(box.height * z));
    return QRect(box.left + (box.width - w) / 2, box.top + (box.height - h) / 2, w, h);
}

QPoint TMapPointerInteraction::boxOrigin() const {
    const app::BoxRect box = zoom_.box(view_.width(), view_.height());
    return QPoint(box.left, box.top);
}

// Works on a copy, so the targets' plane extent overwrites only the copy's half fields and never
// calibration_.
app::MapViewGeometry TMapPointerInteraction::viewGeometry() const {
    const app::BoxRect box = zoom_.box(view_.width(), view_.height());
    app::MapCalibration calibration = calibration_;
    float distance = 0.0f;
    targets_->planeExtent(calibration.halfFieldX, calibration.halfFieldY, distance);
    return app::MapViewGeometry(box.width, box.height, zoom_.viewZoom(calibration_.fbs), distance,
                                calibration);
}

// The 0.5 samples the pixel's centre. Example: pixel (10,20) with box origin (5,0) maps from (5.5,
// 20.5).
app::PlanePoint TMapPointerInteraction::planeAt(QPoint viewPixel) const {
    const QPoint origin = boxOrigin();
    return viewGeometry().pixelToPlane(
        {double(viewPixel.x() - origin.x()) + 0.5, double(viewPixel.y() - origin.y()) + 0.5});
}

// Flooring undoes planeAt's half-pixel offset: 5.5 floors to 5, and adding origin x = 5 gives 10
// again.
QPoint TMapPointerInteraction::viewPixelOf(double x_m, double y_m) const {
    const app::ViewPixel pixel = viewGeometry().planeToPixel(x_m, y_m);
    const QPoint origin = boxOrigin();
    return QPoint(int(std::floor(pixel.x)) + origin.x(), int(std::floor(pixel.y)) + origin.y());
}

// Only the view's events are handled. Returning true keeps the event from the view itself.
bool TMapPointerInteraction::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &view_) {
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        // Panning goes by the step since the last move, and the anchor moves with it, so each move
        // pans only its own delta.
        if (panning_) {
            zoom_.panBy(at.x() - pan_anchor_.x(), at.y() - pan_anchor_.y(), view_.width(),
                        view_.height());
            pan_anchor_ = at;
        }
        cursor_pixel_ = at;
        cursor_inside_ = true;
        // A true result means the markers changed, so the image is recomposed, not just repainted.
        if (pointer_.move(planeAt(at))) {
            changed();
        }
        updateLevel();
        updateCursor();
        view_.update();
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        // The derived hook sees every press before any button does its own job.
        pressed(at);
        if (mouse->button() == Qt::LeftButton) {
            if (pointer_.leftPress(planeAt(at))) {
                changed();
            }
            showTip();
        } else if (mouse->button() == Qt::MiddleButton && zoom_.on()) {
            panning_ = true;
            pan_anchor_ = at;
        }
        updateCursor();
        // A right press is passed on to the view. The menu itself opens from the ContextMenu case.
        return mouse->button() != Qt::RightButton;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            if (pointer_.leftRelease(planeAt(mouse->position().toPoint()))) {
                changed();
            }
        } else if (mouse->button() == Qt::MiddleButton) {
            // A middle release clears panning even if no pan was started.
            panning_ = false;
        }
        updateCursor();
        return true;
    }
    case QEvent::ContextMenu: {
        auto* menu = static_cast<QContextMenuEvent*>(event);
        openMenu(menu->pos(), menu->globalPos());
        return true;
    }
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Qt reports 120 per standard wheel notch. The integer division drops partial steps, so a
        // delta of 60 changes nothing. Each notch moves the range by 0.25, so two notches up add
        // 0.5.
        const int notches = wheel->angleDelta().y() / 120;
        if (notches != 0) {
            engine::RenderState& render = renderState();
            render.setRange(render.range_db.load() + 0.25f * float(notches));
            scaleChanged();
        }
        return true;
    }
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Keys are handled only while the eraser is armed. Otherwise they pass through to the
        // view.
        if (!pointer_.eraserArmed()) {
            return false;
        }
        const int k = key->key();
        if (k >= Qt::Key_1 && k <= Qt::Key_3) {
            // Key_1, Key_2 and Key_3 become the hole-size values 1, 2 and 3.
            pointer_.setCursorHoleSize(static_cast<engine::BlackHoleSize>(k - Qt::Key_1 + 1));
            changed();
            return true;
        }
        return false;
    }
    // Leaving the view hides the readout. The event is not consumed.
    case QEvent::Leave:
        cursor_inside_ = false;
        level_text_.clear();
        view_.update();
        return false;
    default:
        return false;
    }
}

// Computes the pixel as planeAt does, but keeps it so it can also ask onMap for the same point.
void TMapPointerInteraction::openMenu(QPoint viewPixel, QPoint globalPixel) {
    const app::MapViewGeometry geometry = viewGeometry();
    const QPoint origin = boxOrigin();
    const app::ViewPixel pixel{double(viewPixel.x() - origin.x()) + 0.5,
                               double(viewPixel.y() - origin.y()) + 0.5};
    pointer_.rightPress(geometry.pixelToPlane(pixel), geometry.onMap(pixel));
    // Any earlier menu is deleted before a new one is built. Deleting null is harmless on the
    // first call.
    delete menu_;
    menu_ = new QMenu(&view_);
    menu_->setObjectName(menu_name_);
    for (const app::MapMenuItem& item : app::buildMapMenu(*targets_, pointer_, zoom_)) {
        if (item.separatorBefore) {
            menu_->addSeparator();
        }
        QAction* action = menu_->addAction(QString::fromStdString(item.caption));
        action->setEnabled(item.enabled);
        action->setVisible(item.visible);
        action->setCheckable(item.checkable);
        action->setChecked(item.checked);
        // The item is captured by value, so the action still holds it after the built list is
        // gone.
        connect(action, &QAction::triggered, this, [this, item] { runItem(item); });
    }
    extendMenu(*menu_);
    menu_->popup(globalPixel);
}

// Zoom items act on the zoom directly. Every other item goes through runMapMenuItem, and the tip
// and cursor are then refreshed.
void TMapPointerInteraction::runItem(const app::MapMenuItem& item) {
    if (item.action == app::MapMenuAction::ZoomAudio) {
        setZoomOn(false);
        return;
    }
    if (item.action == app::MapMenuAction::ZoomStep) {
        setZoomStep(item.value);
        return;
    }
    if (app::runMapMenuItem(item, *targets_, pointer_)) {
        changed();
    }
    showTip();
    updateCursor();
}

void TMapPointerInteraction::setZoomStep(double zoom) {
    // A repaint happens only when setStep reports a change.
    if (zoom_.setStep(zoom, view_.width(), view_.height())) {
        view_.update();
    }
}

void TMapPointerInteraction::setZoomOn(bool on) {
    zoom_.setOn(on, view_.width(), view_.height());
    view_.update();
}

void TMapPointerInteraction::armEraser(bool armed) {
    // The eraser is armed at the pointer's cursor, or without a cursor at the plane point under
    // the view's centre.
    pointer_.armEraser(armed, pointer_.hasCursor() ? pointer_.cursorPoint()
                                                   : planeAt(view_.rect().center()));
    updateCursor();
    changed();
}

// Runs inside the view's compose on the composed surface. The level is re-read first because the
// map under the cursor has just changed.
void TMapPointerInteraction::decorate(const engine::PixelSurface& surface) {
    updateLevel(); // a new map: the readout follows it where the cursor stands
    app::MapMarkers markers;
    for (const app::PlacedMic& mic : targets_->virtualMics()) {
        markers.virtualMics.push_back({mic.id, mic.x_m, mic.y_m});
    }
    markers.listened = targets_->listenedVirtualMic();
    markers.blinkHidden = blink_hidden_;
    markers.holes = app::activeHoles(targets_->holes());
    if (show_array_mics_) {
        readEngine([&](const engine::AcousticEngine& engine) {
            for (const array::MicPosition& mic : engine.geometry().positions()) {
                // Array microphones are drawn with id 0.
                markers.arrayMics.push_back({0, mic.x, mic.y});
            }
        });
    }
    // With no markers the composed image stays untouched.
    if (markers.empty()) {
        return;
    }
    app::MapCalibration calibration = calibration_;
    float distance = 0.0f;
    targets_->planeExtent(calibration.halfFieldX, calibration.halfFieldY, distance);
    // The geometry uses the surface's size and zoom 1.0, because markers go into the unzoomed
    // image. Zoom and pan apply later, when paintEvent draws it into the picture rect.
    app::paintMapMarkers(
        markers, app::MapViewGeometry(surface.width, surface.height, 1.0, distance, calibration),
        surface);
}

void TMapPointerInteraction::paintOver(QPainter& painter) {
    if (!cursor_inside_ || level_text_.isEmpty()) {
        return;
    }
    // The text sits 16 px right of and below the cursor, on a dark box widened by 2 px and 1 px.
    const QPoint at = cursor_pixel_ + QPoint(kLevelTextOffset, kLevelTextOffset);
    const QRect box = painter.fontMetrics().boundingRect(level_text_).translated(at);
    painter.fillRect(box.adjusted(-2, -1, 2, 1), QColor(0, 0, 0, 160));
    painter.setPen(Qt::white);
    painter.drawText(at, level_text_);
}

void TMapPointerInteraction::updateCursor() {
    view_.setCursor(cursorShape(pointer_.cursor()));
}

void TMapPointerInteraction::updateLevel() {
    float level = 0.0f;
    const app::PlanePoint& at = pointer_.cursorPoint();
    // A level is shown, with one decimal, only when the pointer has a cursor and the derived map
    // has a value there.
    if (pointer_.hasCursor() && mapLevelAt(float(at.x), float(at.y), level)) {
        level_text_ = QString::asprintf("%.1f dB", double(level));
    } else {
        level_text_.clear();
    }
}

// Markers live in the composed image, so it is recomposed before the repaint.
void TMapPointerInteraction::changed() {
    view_.refresh();
    view_.update();
}

void TMapPointerInteraction::showTip() {
    // The tip is taken even when no handler is set. It is forwarded only if it is non-empty and a
    // handler exists.
    const std::string tip = pointer_.takeTip();
    if (!tip.empty() && tip_) {
        tip_(tip);
    }
}

} // namespace sonavirex::ui
