#pragma once

#include "capture/unified_capture_selection.h"

#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QButtonGroup;
class QPushButton;

namespace glimmerpad {

class RegionSelectionView;

// The content of one display's unified overlay: the region mode through an
// embedded RegionSelectionView, the window and display modes drawn here. The
// mode is chosen with the segmented buttons ("영역", "창", "전체 화면") or Space;
// a click confirms only when the button goes down and up over the same target.
// View coordinates as in the region overlay (bottom-left origin, points).
class UnifiedCaptureSelectionView : public QWidget {
    Q_OBJECT
public:
    // `windows`: every capturable window, front to back; only those showing on
    // this display are kept.
    UnifiedCaptureSelectionView(const CaptureDisplayGeometry& screen, double primaryHeight,
                                const std::vector<CaptureWindowChoice>& windows, QWidget* parent = nullptr);

    std::function<void(const UnifiedCaptureTarget&)> onSelect;
    std::function<void()> onCancel;
    std::function<void()> onNextScreen;
    std::function<void(UnifiedCaptureKind)> onModeChange;

    UnifiedCaptureKind mode() const { return mode_; }
    void setMode(UnifiedCaptureKind kind);
    const std::optional<CaptureWindowChoice>& selectedWindow() const { return selectedWindow_; }
    void setSelectedWindow(std::optional<CaptureWindowChoice> window);
    RegionSelectionView* regionView() const { return regionView_; }
    const std::vector<CaptureWindowChoice>& windows() const { return windows_; }
    // Gives the keys to the region view in the region mode, else to this view.
    void focusSelection();
    // Shown instead of the live screen where no compositor runs.
    void setSnapshot(const QImage& snapshot);

    // The selected window's title, the mode's title, or "창을 선택하세요".
    QString accessibleValue() const { return accessibleValue_; }
    // The hint line of the window and display modes.
    QString hint() const;
    // Seconds between the choice and the capture, told by the hint lines.
    void setDelay(int seconds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    std::optional<UnifiedCaptureTarget> currentTarget() const;
    void cycleMode();
    void selectWindow(quillstone::ScreenPoint at);
    void step(bool forward);
    void confirm();
    void changed();

    UnifiedCaptureKind mode_ = UnifiedCaptureKind::region;
    std::optional<CaptureWindowChoice> selectedWindow_;
    RegionSelectionView* regionView_ = nullptr;
    CaptureDisplayGeometry screen_;
    double primaryHeight_;
    std::vector<CaptureWindowChoice> windows_;
    QButtonGroup* modeControl_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    std::optional<quillstone::ScreenPoint> pointer_;
    std::optional<UnifiedCaptureTarget> pressedTarget_;
    QImage snapshot_;
    QString accessibleValue_;
    int delay_ = 0;
};

}  // namespace glimmerpad
