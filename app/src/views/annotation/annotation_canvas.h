#pragma once

#include "annotation/annotation_geometry.h"

#include <QImage>
#include <QRegion>
#include <QWidget>
#include <vector>

namespace glimmerpad {

class AnnotationEditorModel;

// The drawing surface of the annotation editor. It shows the model's rendered
// preview at the model's zoom, turns press-drag-release gestures into image
// points for the model, handles the delete, Escape and arrow keys, and draws
// two overlays: the dashed outline of the selected mark and the rectangle of
// the gesture in progress. Marks themselves are only ever drawn by the
// renderer. While the model is busy every pointer and key event is dropped.
//
// Painting covers only the exposed region, from a copy of the preview scaled
// once per zoom; a drag repaints only the old and new feedback rectangles.
class AnnotationCanvas : public QWidget {
    Q_OBJECT

public:
    // Points a gesture collects while dragging; the release point replaces
    // the last one at the cap, so a capped stroke still fits one mark.
    static constexpr std::size_t kMaxPoints = 50'000;

    explicit AnnotationCanvas(AnnotationEditorModel& editor, QWidget* parent = nullptr);

    QSize sizeHint() const override;

    // The image point under a view point, clamped into the output rectangle.
    quillstone::AnnotationPoint imagePoint(const QPointF& viewPoint) const;
    // An image rectangle in view coordinates.
    QRectF viewRect(const quillstone::AnnotationRect& imageRect) const;

    const std::vector<quillstone::AnnotationPoint>& gesture() const { return points_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void modelChanged();
    const QImage& scaledPreview();
    QRegion feedbackRegion() const;
    QRegion selectionRegion() const;
    void updateFeedback(const QRegion& before);

    AnnotationEditorModel& editor_;
    std::vector<quillstone::AnnotationPoint> points_;
    QImage scaled_;
    qint64 scaledKey_ = 0;
    QSize scaledSize_;
    QRegion shownSelection_;
};

}  // namespace glimmerpad
