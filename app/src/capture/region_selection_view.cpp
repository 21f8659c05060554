/*
 * Turns mouse and key input into a selection rectangle on one display and paints it over the
 * dimmed screen. Handlers convert widget positions with viewPoint(), feed them to state_ through
 * drag() or nudge(), and call changed(), which schedules a repaint and refreshes the accessible
 * text. A large enough release in plain mode, or Return in either mode, hands the rectangle to
 * onSelect. start_ is set only while a drag runs, pointer_ steers the magnifier, and tooSmall_
 * lengthens the size label.
 */
#include "capture/region_selection_view.h"

#include "capture/screen_coordinates.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace glimmerpad {

using quillstone::ScreenPoint;
using quillstone::ScreenRect;
using quillstone::ScreenSize;

namespace {

const QString kHintUnified = QStringLiteral("드래그로 영역 선택 · Space 모드 · Tab 화면 · Esc 취소");
const QString kHintPrecise =
    QStringLiteral("드래그 후 방향키 이동 · Shift 크기 · Alt 10px · Enter 캡처 · Tab 화면 · Esc 취소");
const QString kHintPlain = QStringLiteral("영역을 드래그하세요 · Esc 취소");

QFont labelFont() {
    QFont font;
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

}  // namespace

// `at` is the bottom-left corner of the text, not of the box, which reaches 6 points further at
// the sides and 4 above and below: a text 100 wide and 16 high at {0, 0} gets a box from -6 to 106
// and from -4 to 20.
void drawOverlayLabel(QPainter& painter, const QString& text, ScreenPoint at, double viewHeight) {
    painter.save();
    painter.setFont(labelFont());
    const QFontMetricsF metrics(painter.font());
    const double w = metrics.horizontalAdvance(text);
    const double h = metrics.height();
    // The box and text are placed by their bottom-left corners in view space.
    const QRectF box = ScreenCoordinates::widgetRect({at.x - 6, at.y - 4, w + 12, h + 8}, viewHeight);
    QPainterPath path;
    path.addRoundedRect(box, 5, 5);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(path, QColor(0, 0, 0, 204));
    painter.setPen(Qt::white);
    painter.drawText(ScreenCoordinates::widgetRect({at.x, at.y, w, h}, viewHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     text);
    painter.restore();
}

RegionSelectionView::RegionSelectionView(QSize size, double scale, bool precise, std::optional<QImage> backdrop,
                                         QWidget* parent)
    : QWidget(parent),
      state_(ScreenSize{double(size.width()), double(size.height())}, scale),
      precise_(precise),
      backdrop_(std::move(backdrop)) {
    // state_ already has this size, so the resize event finds nothing to reset.
    resize(size);
    // Moves must arrive with no button held too: the magnifier follows the pointer before a drag
    // starts.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
    setAccessibleName(precise ? QStringLiteral("정밀 캡처 영역 선택") : QStringLiteral("캡처 영역 선택"));
    setAccessibleDescription(
        QStringLiteral("방향키 위치, Shift 방향키 크기, Alt 10픽셀, Tab 화면 전환, Enter 캡처, Escape 취소"));
    accessibleValue_ = QStringLiteral("선택한 영역 없음");
}

// Replaces size and scale along with the selection. start_ stays, so a running drag goes on from
// its own origin.
void RegionSelectionView::setState(const RegionSelectionState& state) {
    state_ = state;
    changed();
}

void RegionSelectionView::setSnapshot(const QImage& snapshot) {
    snapshot_ = snapshot;
    update();
}

void RegionSelectionView::resetSelection() {
    start_.reset();
    state_ = RegionSelectionState(ScreenSize{double(width()), double(height())}, state_.scale());
    changed();
}

// Qt can also send a resize event when the widget is first shown; comparing sizes keeps a
// selection set before that.
void RegionSelectionView::resizeEvent(QResizeEvent*) {
    if (state_.size() != ScreenSize{double(width()), double(height())}) resetSelection();
}

QString delayHint(int seconds) {
    return seconds > 0 ? QStringLiteral(" · %1초 뒤 캡처").arg(seconds) : QString();
}

QString RegionSelectionView::hint() const {
    // A set onCycleMode wins over precise_, as only then does Space do anything.
    const QString& hint = onCycleMode ? kHintUnified : precise_ ? kHintPrecise : kHintPlain;
    if (delay_ < 1) return hint;
    // Told first: the rest of the line lists the keys.
    const qsizetype first = hint.indexOf(QStringLiteral(" · "));
    // With a delay of 3 the plain hint reads "영역을 드래그하세요 · 3초 뒤 캡처 · Esc 취소".
    return first < 0 ? hint + delayHint(delay_) : hint.left(first) + delayHint(delay_) + hint.mid(first);
}

void RegionSelectionView::setDelay(int seconds) {
    delay_ = std::max(0, seconds);
    update();
}

ScreenPoint RegionSelectionView::viewPoint(const QPointF& widget) const {
    return ScreenCoordinates::viewPoint(widget, height());
}

void RegionSelectionView::changed() {
    update();
    if (const auto size = state_.pixelSize())
        accessibleValue_ = QStringLiteral("%1 × %2 픽셀").arg(size->width()).arg(size->height());
    else
        accessibleValue_ = QStringLiteral("선택한 영역 없음");
    // The text above is kept current even with no assistive client; only the event is spared. It
    // may live on the stack, as updateAccessibility() does not take it over.
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, accessibleValue_);
        QAccessible::updateAccessibility(&event);
    }
}

void RegionSelectionView::prepareDrawing() {
    QImage scratch(16, 16, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&scratch);
    // These strings stand for the label texts drawn later; a label with new characters belongs
    // here too, or its glyphs are first loaded while an overlay paints.
    for (const QString& text : {kHintPlain, kHintPrecise, kHintUnified,
                                QStringLiteral("0123456789 × px · 더 크게 드래그하거나 Enter로 이 크기 캡처"),
                                delayHint(10)})
        drawOverlayLabel(painter, text, {0, 0}, 16);
}

QString RegionSelectionView::sizeLabel() const {
    const auto size = state_.pixelSize();
    if (!size) return {};
    const QString pixels = QStringLiteral("%1 × %2 px").arg(size->width()).arg(size->height());
    return tooSmall_ ? pixels + QStringLiteral(" · 더 크게 드래그하거나 Enter로 이 크기 캡처") : pixels;
}

// Starts a new selection of zero size at the pointer. Activating the window and taking the focus
// bring the following keys to the view that was clicked.
void RegionSelectionView::mousePressEvent(QMouseEvent* event) {
    tooSmall_ = false;
    if (QWidget* top = window()) top->activateWindow();
    setFocus(Qt::MouseFocusReason);
    const ScreenPoint p = viewPoint(event->position());
    pointer_ = p;
    start_ = p;
    state_.drag(p, p);
    changed();
}

void RegionSelectionView::mouseMoveEvent(QMouseEvent* event) {
    const ScreenPoint p = viewPoint(event->position());
    pointer_ = p;
    // start_ is empty with a button held when resetSelection() ran during the drag; the selection
    // then stays empty until the next press.
    if (event->buttons() != Qt::NoButton && start_) state_.drag(*start_, p);
    if (event->buttons() != Qt::NoButton) changed();
    else update();
}

void RegionSelectionView::mouseReleaseEvent(QMouseEvent* event) {
    const ScreenPoint p = viewPoint(event->position());
    pointer_ = p;
    if (start_) state_.drag(*start_, p);
    start_.reset();
    changed();
    // The precise selection stays, to be adjusted with the arrow keys and confirmed with Enter.
    if (precise_) return;
    const auto& rect = state_.rect();
    // Both sides must reach 2 points: a drag of 40 × 1 is not taken, but stays selected with the
    // longer label.
    const bool large = rect && rect->absWidth() >= 2 && rect->absHeight() >= 2;
    tooSmall_ = rect && !large;
    if (tooSmall_) update();
    // Comes last because the callback can lead to RegionSelector::finish(), which clears the panel
    // this view sits in. It gets a reference into state_, so it must copy what it needs before
    // that.
    if (large && onSelect) onSelect(*rect);
}

void RegionSelectionView::keyPressEvent(QKeyEvent* event) {
    const bool alt = event->modifiers() & Qt::AltModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const int step = alt ? 10 : 1;
    int dx = 0;
    int dy = 0;
    switch (event->key()) {
    case Qt::Key_Space:
        if (onCycleMode) {
            onCycleMode();
            return;
        }
        QWidget::keyPressEvent(event);
        return;
    case Qt::Key_Escape:
        if (onCancel) onCancel();
        return;
    // Tab gets here only because focusNextPrevChild() declines it.
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (onNextScreen) onNextScreen();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Has no minimum size, so it also takes a selection that a plain release left as too
        // small.
        if (state_.rect() && onSelect) onSelect(*state_.rect());
        return;
    case Qt::Key_Left: dx = -step; break;
    case Qt::Key_Right: dx = step; break;
    // y grows upwards in view coordinates, so Down is negative.
    case Qt::Key_Down: dy = -step; break;
    case Qt::Key_Up: dy = step; break;
    default: QWidget::keyPressEvent(event); return;
    }
    tooSmall_ = false;
    state_.nudge(dx, dy, shift);
    // Puts the magnifier on the upper right corner, so that it shows the edge being adjusted by
    // key.
    if (const auto& rect = state_.rect()) pointer_ = {rect->maxX(), rect->maxY()};
    changed();
}

bool RegionSelectionView::focusNextPrevChild(bool) { return false; }

void RegionSelectionView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double h = height();
    // The backdrop wins over a snapshot when both are set.
    const QImage* picture = backdrop_ ? &*backdrop_ : (snapshot_.isNull() ? nullptr : &snapshot_);
    if (picture) {
        painter.drawImage(QRectF(rect()), *picture);
    } else if (window()->testAttribute(Qt::WA_TranslucentBackground)) {
        // Source mode writes the transparent pixels over what was there; with SourceOver the fill
        // would change nothing.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    painter.fillRect(rect(), QColor(0, 0, 0, 77));

    if (const auto& selection = state_.rect()) {
        const QRectF r = ScreenCoordinates::widgetRect(*selection, h);
        painter.save();
        if (picture) {
            // Drawing the whole picture again inside the clip removes the dimming there and keeps
            // the pixels aligned with those around.
            painter.setClipRect(r);
            painter.drawImage(QRectF(rect()), *picture);
        } else {
            // Cuts a hole in the dimming, through which the live screen shows.
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            painter.fillRect(r, Qt::transparent);
        }
        painter.restore();
        QPen pen(Qt::white);
        pen.setCosmetic(true);
        pen.setWidthF(1);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r);
        if (state_.pixelSize()) {
            // The label stays whole on the display, however long it reads.
            const double room = QFontMetricsF(labelFont()).horizontalAdvance(sizeLabel()) + 20;
            // In a view 1000 wide, a label needing 170 counts as 180 and starts at 820 at most,
            // even if the selection begins at 900. In a very narrow view the lower bound of 8
            // applies.
            const double x = std::min(std::max(width() - std::max(room, 180.0), 8.0), selection->minX());
            // As y grows upwards, this is 28 points under the selection's lower edge, but at least
            // 8 above the view's bottom.
            const double y = std::max(selection->minY() - 28, 8.0);
            drawOverlayLabel(painter, sizeLabel(), {x, y}, h);
        }
    }
    drawOverlayLabel(painter, hint(), {24, h - helpTopInset}, h);
    if (precise_ && backdrop_) drawMagnifier(painter);
}

// Enlarges up to 24 × 24 backdrop pixels to a square of 144 points, 6 points per pixel for a full
// patch, with a cross at the pointer. Needs backdrop_ to be set, which paintEvent() checks.
void RegionSelectionView::drawMagnifier(QPainter& painter) const {
    const double s = state_.scale();
    const ScreenPoint p = pointer_;
    const double hv = height();
    const int wi = backdrop_->width();
    const int hi = backdrop_->height();
    // Centres the patch on the pointer but keeps it inside the image: at scale 2, x = 100 gives
    // 200 - 12 = 188, while x = 3 gives -6, held at 0.
    const int x0 = int(std::floor(std::max(std::min(p.x * s - 12, wi - 24.0), 0.0)));
    // Image rows count from the top, so y is flipped before scaling.
    const int y0 = int(std::floor(std::max(std::min((hv - p.y) * s - 12, hi - 24.0), 0.0)));
    const int pw = std::min(wi, 24);
    const int ph = std::min(hi, 24);
    if (pw < 1 || ph < 1 || x0 + pw > wi || y0 + ph > hi) return;
    const QImage patch = backdrop_->copy(x0, y0, pw, ph);
    if (patch.isNull()) return;
    // The box sits 24 points right of and below the pointer, and is pushed back to stay 8 points
    // inside the view.
    const double bx = std::min(width() - 144.0 - 8, std::max(p.x + 24, 8.0));
    const double by = std::min(hv - 144 - 8, std::max(p.y - 144 - 24, 8.0));
    const QRectF box = ScreenCoordinates::widgetRect({bx, by, 144, 144}, hv);
    painter.save();
    // Without smoothing the enlarged pixels keep hard edges and can be counted.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(box, patch);
    painter.restore();
    painter.save();
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(box);
    // Mostly one half; where the patch was held at an edge the cross leaves the middle. For pixel
    // 6 with x0 = 0 it is 6 / 24, so 36 points from the box's left side.
    const double fx = std::clamp((p.x * s - x0) / pw, 0.0, 1.0);
    const double fy = std::clamp(((hv - p.y) * s - y0) / ph, 0.0, 1.0);
    const double cx = bx + 144 * fx;
    const double cy = (by + 144) - 144 * fy;
    const QPointF c = ScreenCoordinates::widgetPoint({cx, cy}, hv);
    painter.drawLine(QPointF(c.x() - 8, c.y()), QPointF(c.x() + 8, c.y()));
    painter.drawLine(QPointF(c.x(), c.y() - 8), QPointF(c.x(), c.y() + 8));
    painter.restore();
}

}  // namespace glimmerpad
