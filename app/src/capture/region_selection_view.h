#pragma once

#include "capture/region_selection_state.h"

#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>

namespace glimmerpad {

// The drawing and input surface of the region overlay on one display (also
// embedded by the unified overlay). It keeps the overlay's view coordinates:
// points, origin at the display's bottom-left corner, y upwards; the widget's
// own top-left coordinates are converted at its event and paint boundary.
//
// Plain mode: a mouse release confirms a selection of at least 2 × 2 points.
// Precise mode: only Return or keypad Enter confirm; with a backdrop (the
// display frozen before the overlay opened) a magnifier follows the pointer.
// A snapshot (without a compositor, a picture of the display taken before the
// overlay opened) stands in for the live screen; it has no magnifier.
class RegionSelectionView : public QWidget {
    Q_OBJECT
public:
    RegionSelectionView(QSize size, double scale, bool precise, std::optional<QImage> backdrop,
                        QWidget* parent = nullptr);

    std::function<void(const quillstone::ScreenRect&)> onSelect;
    std::function<void()> onCancel;
    std::function<void()> onNextScreen;
    std::function<void()> onCycleMode;

    // Distance from the top edge to the hint line.
    double helpTopInset = 52;

    const RegionSelectionState& state() const { return state_; }
    void setState(const RegionSelectionState& state);
    bool precise() const { return precise_; }
    quillstone::ScreenPoint pointer() const { return pointer_; }

    // Shown instead of the live screen where no compositor makes the overlay translucent.
    void setSnapshot(const QImage& snapshot);
    const QImage& snapshot() const { return snapshot_; }

    // Forgets the drag origin and the selection.
    void resetSelection();

    // "W × H 픽셀", or "선택한 영역 없음".
    QString accessibleValue() const { return accessibleValue_; }

    // The hint line for the current configuration; with a delay it tells
    // when the capture will be taken.
    QString hint() const;
    // Seconds between the choice and the capture; 0: none.
    void setDelay(int seconds);

    // Loads the labels' font and draws their glyphs once, off screen, so that
    // the first overlay's first painting does not wait for the font files.
    static void prepareDrawing();

    // The label drawn above the selection: "W × H px", and what to do next
    // when a released drag was too small to capture at once; empty without a
    // selection.
    QString sizeLabel() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    quillstone::ScreenPoint viewPoint(const QPointF& widget) const;
    void changed();
    void drawMagnifier(QPainter& painter) const;

    RegionSelectionState state_;
    bool precise_;
    std::optional<QImage> backdrop_;
    QImage snapshot_;
    std::optional<quillstone::ScreenPoint> start_;
    // A plain drag released below 2 × 2 points: kept for Return, but not taken.
    bool tooSmall_ = false;
    int delay_ = 0;
    quillstone::ScreenPoint pointer_;
    QString accessibleValue_;
};

// " · N초 뒤 캡처" for a delay of N seconds, empty without one: the part of an
// overlay's hint line that tells when a delayed capture is taken.
QString delayHint(int seconds);

// Draws a label as the overlays do: white medium text on a rounded black box,
// `at` in view coordinates of a view `viewHeight` points high.
void drawOverlayLabel(QPainter& painter, const QString& text, quillstone::ScreenPoint at, double viewHeight);

}  // namespace glimmerpad
