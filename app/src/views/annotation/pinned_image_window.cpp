/*
 * Floats a pinned capture in its own window and ties it to a PinnedImageSession in both
 * directions. The session's changed signal picks the page the view shows and sets the slider,
 * while clicks, slider moves and Escape go back as calls on the session. The session in turn
 * moves, fades, raises and closes the window through the Panel. Widgets hold the session in a
 * QPointer and test it before use, since it may be destroyed before them.
 */
#include "views/annotation/pinned_image_window.h"

#include "views/common/accessible_roles.h"
#include "views/common/plain_text.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSizeGrip>
#include <QSlider>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace glimmerpad {

namespace {

// The slider counts whole steps, so an opacity of 0.85 is position 85.
constexpr int kOpacitySteps = 100;

// Paints the session's image scaled to fit, keeping its aspect ratio; a
// press and drag moves the window through the window manager.
class PinnedImageArea : public QWidget {
public:
    PinnedImageArea(PinnedImageSession& session, QWidget* parent) : QWidget(parent), session_(&session) {
        setAccessibleName(QStringLiteral("고정한 캡처 이미지"));
        exposeWithRole(*this, QAccessible::Graphic);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!session_ || session_->image().isNull()) return;
        const QImage& image = session_->image();
        // An 400 by 300 image in a 200 by 200 area becomes 200 by 150, drawn 25 below the top
        // edge.
        const QSizeF fitted = QSizeF(image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, image);
    }
    void mousePressEvent(QMouseEvent* event) override {
        // windowHandle() is null until the native window exists.
        if (event->button() == Qt::LeftButton && window()->windowHandle()) window()->windowHandle()->startSystemMove();
    }

private:
    QPointer<PinnedImageSession> session_;
};

}  // namespace

PinnedImageView::PinnedImageView(PinnedImageSession& session, QWidget* parent)
    : QWidget(parent), session_(&session) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* area = new QWidget(this);
    stack_ = new QStackedLayout(area);
    image_ = new PinnedImageArea(session, area);
    failure_ = new QWidget(area);
    auto* failureLayout = new QVBoxLayout(failure_);
    failureLayout->addStretch(1);
    message_ = plainLabel(QString(), failure_);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setForegroundRole(QPalette::PlaceholderText);
    retry_ = new QPushButton(QStringLiteral("다시 준비"), failure_);
    failureLayout->addWidget(message_);
    failureLayout->addWidget(retry_, 0, Qt::AlignHCenter);
    failureLayout->addStretch(1);
    preparing_ = new QWidget(area);
    auto* preparingLayout = new QVBoxLayout(preparing_);
    auto* progress = new QProgressBar(preparing_);
    // An empty range makes the bar a busy indicator with no percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(120);
    progress->setAccessibleName(QStringLiteral("이미지 준비 중"));
    auto* preparingLabel = new QLabel(QStringLiteral("이미지 준비 중"), preparing_);
    preparingLabel->setForegroundRole(QPalette::PlaceholderText);
    preparingLayout->addStretch(1);
    preparingLayout->addWidget(progress, 0, Qt::AlignHCenter);
    preparingLayout->addWidget(preparingLabel, 0, Qt::AlignHCenter);
    preparingLayout->addStretch(1);
    stack_->addWidget(image_);
    stack_->addWidget(failure_);
    stack_->addWidget(preparing_);
    layout->addWidget(area, 1);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(12);
    zoomOut_ = new QToolButton(bar);
    zoomOut_->setIcon(QIcon::fromTheme(QStringLiteral("zoom-out")));
    if (zoomOut_->icon().isNull()) zoomOut_->setText(QStringLiteral("−"));
    zoomOut_->setAutoRaise(true);
    zoomOut_->setAccessibleName(QStringLiteral("고정 이미지 축소"));
    zoomOut_->setToolTip(QStringLiteral("고정 이미지 축소"));
    zoomIn_ = new QToolButton(bar);
    zoomIn_->setIcon(QIcon::fromTheme(QStringLiteral("zoom-in")));
    if (zoomIn_->icon().isNull()) zoomIn_->setText(QStringLiteral("+"));
    zoomIn_->setAutoRaise(true);
    zoomIn_->setAccessibleName(QStringLiteral("고정 이미지 확대"));
    zoomIn_->setToolTip(QStringLiteral("고정 이미지 확대"));
    opacity_ = new QSlider(Qt::Horizontal, bar);
    opacity_->setRange(int(PinnedImageSession::kMinOpacity * kOpacitySteps), kOpacitySteps);
    opacity_->setAccessibleName(QStringLiteral("고정 이미지 불투명도"));
    unpin_ = new QPushButton(QStringLiteral("고정 해제"), bar);
    unpin_->setFlat(true);
    row->addWidget(zoomOut_);
    row->addWidget(zoomIn_);
    row->addWidget(opacity_, 1);
    row->addWidget(unpin_);
    auto* grip = new QSizeGrip(bar);
    grip->setAccessibleName(QStringLiteral("고정 이미지 크기 조절"));
    grip->setToolTip(QStringLiteral("고정 이미지 크기 조절"));
    exposeWithRole(*grip, QAccessible::Grip);
    row->addWidget(grip, 0, Qt::AlignBottom | Qt::AlignRight);
    layout->addWidget(bar);

    connect(retry_, &QPushButton::clicked, this, [this] {
        if (session_) session_->retry();
    });
    connect(zoomOut_, &QToolButton::clicked, this, [this] {
        if (session_) session_->resize(PinnedImageSession::kZoomOut);
    });
    connect(zoomIn_, &QToolButton::clicked, this, [this] {
        if (session_) session_->resize(PinnedImageSession::kZoomIn);
    });
    connect(opacity_, &QSlider::valueChanged, this, [this](int value) {
        // Compared in slider steps, so position 85 does not overwrite a session opacity of 0.853
        // with 0.85.
        if (session_ && std::lround(session_->opacity() * kOpacitySteps) != value)
            session_->setOpacity(double(value) / kOpacitySteps);
    });
    connect(unpin_, &QPushButton::clicked, this, [this] {
        if (session_) session_->requestClose();
    });
    connect(&session, &PinnedImageSession::changed, this, &PinnedImageView::sessionChanged);
    sessionChanged();
}

void PinnedImageView::sessionChanged() {
    if (!session_) return;
    // The image is tested first, so a session that holds both an image and an error shows the
    // image.
    if (!session_->image().isNull()) {
        stack_->setCurrentWidget(image_);
        // Choosing a page that is already current repaints nothing, so a replaced image needs its
        // own update.
        image_->update();
    } else if (session_->error()) {
        message_->setText(*session_->error());
        stack_->setCurrentWidget(failure_);
    } else {
        stack_->setCurrentWidget(preparing_);
    }
    // Without the blocker, setting the slider from the session would run the valueChanged handler
    // as if the user had moved it.
    const QSignalBlocker block(opacity_);
    opacity_->setValue(int(std::lround(std::clamp(session_->opacity(), PinnedImageSession::kMinOpacity, 1.0) *
                                       kOpacitySteps)));
}

// The session's handle on the window. It outlives nothing: after close() the
// window deletes itself once control returns to the event loop.
class PinnedImageWindow::Panel : public PinPanel {
public:
    explicit Panel(PinnedImageWindow& window) : window_(&window) {}
    QRectF frame() const override { return window_ ? QRectF(window_->geometry()) : QRectF(); }
    void setFrame(const QRectF& frame) override {
        if (window_) window_->setGeometry(frame.toRect());
    }
    void setOpacity(double opacity) override {
        if (window_) window_->setWindowOpacity(opacity);
    }
    void raiseWithoutActivating() override {
        if (!window_) return;
        // WA_ShowWithoutActivating, set in the window's constructor, keeps this show() from taking
        // the focus.
        window_->show();
        window_->raise();
    }
    void close() override {
        if (!window_) return;
        // Must come before close(), which runs closeEvent() before it returns.
        window_->closedBySession_ = true;
        window_->close();
        // Deferred because a handler of this window or its children may still be on the call
        // stack. The window owns this Panel, so the session's pointer to it ends with the window.
        window_->deleteLater();
    }

private:
    QPointer<PinnedImageWindow> window_;
};

PinnedImageWindow::PinnedImageWindow(PinnedImageSession& session)
    // A titled tool window with a close button, resizable from its frame, kept
    // above the others; it is shown without taking the focus.
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::WindowStaysOnTopHint),
      session_(&session),
      panel_(std::make_unique<Panel>(*this)) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("고정한 캡처"));
    setMinimumSize(kMinWidth, kMinHeight);
    resize(int(PinnedImageSession::kInitialWidth), int(PinnedImageSession::kInitialHeight));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new PinnedImageView(session, this);
    layout->addWidget(view_);
    // The view connected to this signal first, in its constructor, so its image page is already
    // current when fitToImage() measures it. fitted_ limits the fit to one time, which leaves
    // later sizes chosen by the user alone.
    connect(&session, &PinnedImageSession::changed, this, [this] {
        if (!fitted_ && session_ && !session_->image().isNull()) fitToImage();
    });
}

void PinnedImageWindow::fitToImage() {
    fitted_ = true;
    // Pending layout work is done now, outer layout first, so the heights read below are not
    // stale.
    layout()->activate();
    view_->layout()->activate();
    // The height taken by everything but the image, such as the separator and the button bar.
    const int chrome = std::max(0, height() - view_->imageArea()->height());
    QSizeF shown = session_->image().deviceIndependentSize();
    if (const QScreen* display = screen()) {
        // The bar's height comes out of the room for the image, so the whole window fits in half
        // the screen. With 1920 by 1040 available and a chrome of 50, the room is 960 by 470, and
        // a 1600 by 1200 image shrinks to about 627 by 470.
        const QSizeF room(display->availableGeometry().width() / 2.0,
                          display->availableGeometry().height() / 2.0 - chrome);
        if (shown.width() > room.width() || shown.height() > room.height())
            shown.scale(room.expandedTo(QSizeF(1, 1)), Qt::KeepAspectRatio);
    }
    // The minimums win over the image's shape: a 100 by 50 image with a chrome of 50 still gets a
    // window of 240 by 180.
    const QSize size(std::max(kMinWidth, qRound(shown.width())), std::max(kMinHeight, qRound(shown.height()) + chrome));
    const QRect before = geometry();
    // QRect::right() is one less than left plus width, hence the + 1. A window at x 100, 300 wide,
    // that shrinks to 200 moves to x 200, and its right edge stays at 400.
    setGeometry(QRect(QPoint(before.right() + 1 - size.width(), before.top()), size));
}

// Defined here because unique_ptr needs the complete Panel type to delete it, and the header only
// declares it.
PinnedImageWindow::~PinnedImageWindow() = default;

PinPanel& PinnedImageWindow::panel() { return *panel_; }

PinPanelFactory PinnedImageWindow::factory(std::function<void(QWidget&)> prepare) {
    return [prepare = std::move(prepare)](PinnedImageSession& session) -> PinPanel* {
        // The window has no parent to delete it; Panel::close() is what schedules its deletion.
        auto* window = new PinnedImageWindow(session);
        if (prepare) prepare(*window);
        return &window->panel();
    };
}

void PinnedImageWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Only asks the session; the window stays open until it is closed through the Panel.
        if (session_) session_->requestClose();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PinnedImageWindow::closeEvent(QCloseEvent* event) {
    // A close from the window manager unpins the item; the session's own
    // close only hides the window.
    if (!closedBySession_ && session_) session_->requestClose();
    // Accepting hides the window but does not delete it, as WA_DeleteOnClose is not set here.
    event->accept();
}

}  // namespace glimmerpad
