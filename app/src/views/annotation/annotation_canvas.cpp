/*
 * Mouse positions arrive in view coordinates, are turned into image points and gather in
 * `points_`; the release hands the finished gesture to the model as a move or a new gesture. The
 * model's `changed` signal comes back to modelChanged, which picks the smallest repaint that will
 * do. Painting copies from a scaled preview cached by image key and widget size, then lays the
 * outlines over it. The feedback region is computed from `points_`, so a handler must take the old
 * region before it changes the points, or the old rectangle stays on screen.
 */
#include "views/annotation/annotation_canvas.h"

#include "model/annotation/annotation_editor_model.h"
#include "views/common/accessible_roles.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace glimmerpad {

using quillstone::AnnotationPoint;
using quillstone::AnnotationRect;

AnnotationCanvas::AnnotationCanvas(AnnotationEditorModel& editor, QWidget* parent)
    : QWidget(parent), editor_(editor) {
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background with this attribute, so paintEvent has to cover each
    // exposed pixel itself; the white fill does that while there is no preview.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The picture being annotated, read as an image by its name.
    setAccessibleName(QStringLiteral("주석 편집 이미지"));
    exposeWithRole(*this, QAccessible::Graphic);
    connect(&editor_, &AnnotationEditorModel::changed, this, &AnnotationCanvas::modelChanged);
    setFixedSize(sizeHint());
    shownSelection_ = selectionRegion();
}

QSize AnnotationCanvas::sizeHint() const {
    const quillstone::PixelRect out = editor_.scene().outputRect();
    const double z = editor_.zoom();
    // The widget is exactly the output rectangle times the zoom, rounded per axis: 801 pixels at
    // 0.5 give 400.5, so 401.
    return {int(std::lround(double(out.width) * z)), int(std::lround(double(out.height) * z))};
}

AnnotationPoint AnnotationCanvas::imagePoint(const QPointF& p) const {
    const quillstone::PixelRect o = editor_.scene().outputRect();
    const double z = editor_.zoom();
    // With an output rectangle starting at x 100, 400 wide, at zoom 0.5, view x 50 maps to 200.
    // View x 300 would be 700 and is held at 500, which matters because a drag keeps reporting
    // positions outside the widget.
    const double x = double(o.x) + p.x() / z;
    const double y = double(o.y) + p.y() / z;
    return {std::min(double(o.x + o.width), std::max(double(o.x), x)),
            std::min(double(o.y + o.height), std::max(double(o.y), y))};
}

// Inverse of imagePoint but without the clamp: a mark reaching past the crop gets coordinates
// outside the widget, and the painter clips them.
QRectF AnnotationCanvas::viewRect(const AnnotationRect& r) const {
    const quillstone::PixelRect o = editor_.scene().outputRect();
    const double z = editor_.zoom();
    return {(r.minX() - double(o.x)) * z, (r.minY() - double(o.y)) * z, (r.maxX() - r.minX()) * z,
            (r.maxY() - r.minY()) * z};
}

namespace {

// The pixels an outline of `r` touches: a ring a few pixels wide, so that a
// moving outline never repaints what lies inside it.
QRegion outlineRegion(const QRectF& r) {
    const QRect outer = r.toAlignedRect().adjusted(-2, -2, 2, 2);
    // The ring is 5 pixels wide, 2 outside the rectangle and 3 inside: 100 by 50 at (10, 10) gives
    // an outer 104 by 54 at (8, 8) and a hole of 94 by 44 at (13, 13). Below 7 pixels in either
    // direction no hole is left and the whole outer rectangle counts.
    const QRect inner = outer.adjusted(5, 5, -5, -5);
    return inner.isValid() ? QRegion(outer).subtracted(QRegion(inner)) : QRegion(outer);
}

// The rectangle spanned by the first and last point of a gesture.
AnnotationRect spanned(const std::vector<AnnotationPoint>& points) {
    // Needs at least one point. The drag direction does not matter: from (30, 40) to (10, 15)
    // gives origin (10, 15) and size 20 by 25.
    const AnnotationPoint a = points.front();
    const AnnotationPoint b = points.back();
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
}

}  // namespace

QRegion AnnotationCanvas::feedbackRegion() const {
    if (points_.size() < 2) return {};
    return outlineRegion(viewRect(spanned(points_)));
}

QRegion AnnotationCanvas::selectionRegion() const {
    const quillstone::AnnotationObject* selected = editor_.selectedObject();
    if (!selected) return {};
    return outlineRegion(viewRect(AnnotationEditorModel::objectBounds(*selected)));
}

void AnnotationCanvas::modelChanged() {
    const QSize size = sizeHint();
    if (size != this->size()) {
        setFixedSize(size);
        update();
    } else if (editor_.preview().cacheKey() != scaledKey_) {
        // `scaledKey_` advances when the copy is rebuilt during painting, so until then a new
        // preview keeps asking for a full repaint.
        update();
    } else {
        const QRegion selection = selectionRegion();
        // The old region is included to erase the previous dashed outline.
        if (selection != shownSelection_) update(shownSelection_ + selection);
    }
    shownSelection_ = selectionRegion();
}

const QImage& AnnotationCanvas::scaledPreview() {
    const QImage& preview = editor_.preview();
    if (preview.isNull()) {
        scaled_ = QImage();
        // Zero is also the key of a null image, so modelChanged sees no new picture while the
        // preview stays null.
        scaledKey_ = 0;
        return scaled_;
    }
    if (preview.cacheKey() != scaledKey_ || size() != scaledSize_) {
        // At equal size the image is shared instead of resampled. Otherwise it is stretched to the
        // exact widget size, so that paintEvent can use one rectangle as both source and target.
        scaled_ = preview.size() == size() ? preview
                                           : preview.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        scaledKey_ = preview.cacheKey();
        scaledSize_ = size();
    }
    return scaled_;
}

void AnnotationCanvas::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QImage& image = scaledPreview();
    for (const QRect& exposed : event->region()) {
        if (image.isNull())
            painter.fillRect(exposed, Qt::white);
        else
            painter.drawImage(exposed.topLeft(), image, exposed);
    }
    const QColor accent = palette().color(QPalette::Highlight);
    if (const quillstone::AnnotationObject* selected = editor_.selectedObject()) {
        QPen pen(accent, 1);
        pen.setDashPattern({4, 3});
        pen.setDashOffset(0);
        painter.setPen(pen);
        painter.drawRect(viewRect(AnnotationEditorModel::objectBounds(*selected)));
    }
    if (points_.size() >= 2) {
        painter.setPen(QPen(accent, 1));
        painter.drawRect(viewRect(spanned(points_)));
    }
}

void AnnotationCanvas::updateFeedback(const QRegion& before) { update(before + feedbackRegion()); }

void AnnotationCanvas::mousePressEvent(QMouseEvent* event) {
    if (editor_.isBusy() || event->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    const QRegion before = feedbackRegion();
    // Replaces whatever an earlier gesture left behind; `before` still covers its rectangle.
    points_.assign(1, imagePoint(event->position()));
    // Selecting on the press lets the same drag move the mark that was just hit.
    if (editor_.tool() == EditorTool::select()) editor_.select(points_.front());
    updateFeedback(before);
}

void AnnotationCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (points_.empty() || editor_.isBusy()) return;
    const QRegion before = feedbackRegion();
    if (points_.size() < kMaxPoints) points_.push_back(imagePoint(event->position()));
    updateFeedback(before);
}

void AnnotationCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (points_.empty() || editor_.isBusy() || event->button() != Qt::LeftButton) return;
    const QRegion before = feedbackRegion();
    const AnnotationPoint release = imagePoint(event->position());
    if (points_.size() >= kMaxPoints)
        points_.back() = release;
    else
        points_.push_back(release);
    std::vector<AnnotationPoint> gesture;
    // `points_` is emptied before the model is called, so a repaint or `changed` signal during
    // that call finds no gesture in progress.
    gesture.swap(points_);
    update(before);
    if (editor_.tool() == EditorTool::select())
        editor_.moveSelected(gesture.back().x - gesture.front().x, gesture.back().y - gesture.front().y);
    else
        editor_.addGesture(gesture);
}

bool AnnotationCanvas::event(QEvent* event) {
    // Escape belongs to the canvas only while it has something to drop;
    // otherwise it reaches the editor's close button. While the model is busy
    // the canvas keys are swallowed here.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && (editor_.isBusy() || !points_.empty() || editor_.selectedObjectID())) {
            // Accepting the override makes Qt deliver Escape as an ordinary key press, which
            // keyPressEvent handles, instead of firing the editor's shortcut.
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void AnnotationCanvas::keyPressEvent(QKeyEvent* event) {
    if (editor_.isBusy()) {
        event->accept();
        return;
    }
    // Steps are image units, so at 200% a step of 1 shifts the outline by 2 view pixels.
    const double step = event->modifiers().testFlag(Qt::ShiftModifier) ? 10 : 1;
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete: editor_.removeSelected(); break;
    case Qt::Key_Escape: {
        const QRegion before = feedbackRegion();
        points_.clear();
        editor_.setSelectedObjectID(std::nullopt);
        update(before);
        break;
    }
    case Qt::Key_Left: editor_.moveSelected(-step, 0); break;
    case Qt::Key_Right: editor_.moveSelected(step, 0); break;
    case Qt::Key_Up: editor_.moveSelected(0, -step); break;
    case Qt::Key_Down: editor_.moveSelected(0, step); break;
    // Returns before the accept below, so that keys not used here can travel on to the parent.
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

}  // namespace glimmerpad
