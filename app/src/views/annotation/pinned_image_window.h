#pragma once

#include "model/annotation/pinned_image_controller.h"

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QSlider;
class QStackedLayout;
class QToolButton;

namespace glimmerpad {

// The content of a pinned window: the item's image scaled to fit (dragging
// it moves the window), or the error with "다시 준비", or "이미지 준비 중";
// below it the zoom buttons, the opacity slider and "고정 해제".
class PinnedImageView : public QWidget {
    Q_OBJECT

public:
    explicit PinnedImageView(PinnedImageSession& session, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override { return {220, 140}; }

    QWidget* imageArea() const { return image_; }
    QLabel* messageLabel() const { return message_; }
    QPushButton* retryButton() const { return retry_; }
    QToolButton* zoomOutButton() const { return zoomOut_; }
    QToolButton* zoomInButton() const { return zoomIn_; }
    QSlider* opacitySlider() const { return opacity_; }
    QPushButton* unpinButton() const { return unpin_; }

private:
    void sessionChanged();

    QPointer<PinnedImageSession> session_;
    QStackedLayout* stack_ = nullptr;
    QWidget* image_ = nullptr;
    QWidget* failure_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* retry_ = nullptr;
    QWidget* preparing_ = nullptr;
    QToolButton* zoomOut_ = nullptr;
    QToolButton* zoomIn_ = nullptr;
    QSlider* opacity_ = nullptr;
    QPushButton* unpin_ = nullptr;
};

// A frameless stay-on-top tool window that floats one pinned capture. It is
// shown without taking the keyboard focus, moved by dragging the image,
// resized from its corner grip and closed by "고정 해제" or Escape.
class PinnedImageWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMinWidth = 240;
    static constexpr int kMinHeight = 180;

    explicit PinnedImageWindow(PinnedImageSession& session);
    ~PinnedImageWindow() override;

    // The session's handle on this window.
    PinPanel& panel();
    PinnedImageView* view() const { return view_; }

    // Makes pinned windows; `prepare` runs on each new window before it is
    // first shown (the shell sets its window-manager hints there).
    static PinPanelFactory factory(std::function<void(QWidget&)> prepare = {});

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    class Panel;

    // Shapes the window to its image once the image is first shown: the
    // image at its own size (smaller only to stay within half the screen),
    // with no empty bands beside it; the top-right corner stays in place.
    void fitToImage();

    QPointer<PinnedImageSession> session_;
    std::unique_ptr<Panel> panel_;
    PinnedImageView* view_ = nullptr;
    bool closedBySession_ = false;
    bool fitted_ = false;
};

}  // namespace glimmerpad
