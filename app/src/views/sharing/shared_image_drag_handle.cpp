/*
 * Turns mouse, key and accessibility input on a small painted widget into either a save or a
 * copy-only drag. A left press arms the gesture by storing its position in start_; the move that
 * reaches the threshold clears it and starts the drag, while a release that still finds it set
 * counts as a click. The drag takes its data from a promise and reports the outcome back to it.
 * enabled_ is the handle's own flag, separate from QWidget's enabled state, so input, painting and
 * accessibility each check it.
 */
#include "views/sharing/shared_image_drag_handle.h"

#include "model/sharing/shared_image_promise.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDrag>
#include <QIcon>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace glimmerpad {

namespace {

// In widget coordinates and inclusive: a move of (3, 2) is about 3.6 and still a click, (4, 0)
// starts a drag.
constexpr qreal kDragThreshold = 4.0;

// A button to assistive technology: its press is the handle's click.
class HandleAccessible : public QAccessibleWidget {
public:
    explicit HandleAccessible(SharedImageDragHandle* handle) : QAccessibleWidget(handle, QAccessible::Button) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        // The base class reports QWidget's enabled state, which setHandleEnabled does not touch.
        state.disabled = !handle()->handleEnabled();
        return state;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction()) handle()->press();
    }

private:
    SharedImageDragHandle* handle() const { return static_cast<SharedImageDragHandle*>(widget()); }
};

QAccessibleInterface* accessibleFactory(const QString& className, QObject* object) {
    // Must match the class name with its namespace as the meta-object gives it; after a rename the
    // handle would silently lose its button role. For other classes nullptr lets Qt go on looking.
    if (className == QLatin1String("glimmerpad::SharedImageDragHandle") && object && object->isWidgetType())
        return new HandleAccessible(static_cast<SharedImageDragHandle*>(object));
    return nullptr;
}

Qt::DropAction execWithQDrag(QWidget& source, QMimeData* data) {
    auto* drag = new QDrag(&source);  // deleted by Qt once the drag ended
    drag->setMimeData(data);
    const QPixmap picture = QIcon::fromTheme(QStringLiteral("image-x-generic")).pixmap(48, 48);
    // The icon theme may lack this picture; the drag then runs without one.
    if (!picture.isNull()) {
        drag->setPixmap(picture);
        drag->setHotSpot(QPoint(24, 24));
    }
    return drag->exec(Qt::CopyAction, Qt::CopyAction);
}

}  // namespace

Qt::DropAction runSharedImageDrag(QWidget& source, const std::shared_ptr<SharedImagePromise>& promise,
                                  const ExecDrag& exec) {
    if (!promise) return Qt::IgnoreAction;
    // The data holds the promise for as long as the drag keeps it.
    QMimeData* data = promise->makeMimeData();
    const Qt::DropAction action = exec ? exec(source, data) : execWithQDrag(source, data);
    if (exec) delete data;  // a test's drag does not take the data over
    // Called after every drag, also one that was dropped nowhere, so the promise learns of the end
    // in each case.
    promise->finish(action);
    return action;
}

SharedImageDragHandle::SharedImageDragHandle(QWidget* parent) : QWidget(parent) {
    // A static local, so the factory is installed once, with the first handle, however many rows
    // create one.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("공유 이미지 드래그"));
    setAccessibleDescription(
        QStringLiteral("드래그하여 편집한 PNG 사본을 전달합니다. 눌러서 PNG로 저장할 수도 있습니다."));
    setToolTip(QStringLiteral("편집한 PNG를 드래그하여 복사 · 클릭하면 PNG로 저장"));
    setCursor(Qt::OpenHandCursor);
}

void SharedImageDragHandle::setHandleEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    if (enabled) {
        setCursor(Qt::OpenHandCursor);
    } else {
        unsetCursor();
        // Disarms a press in progress: the move or release that follows finds no start and does
        // nothing.
        start_.reset();
    }
    update();
}

bool SharedImageDragHandle::press() {
    if (!enabled_) return false;
    // Returns true even with no save callback set; the result tells whether the handle was
    // enabled.
    if (save_) save_();
    return true;
}

void SharedImageDragHandle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    // The inset of 1 leaves room for the focus frame: a pen 2 wide reaches 1 beyond its path, just
    // to the widget's edge.
    outline.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
    painter.fillPath(outline, palette().color(QPalette::Button));
    painter.setPen(QPen(hasFocus() ? palette().color(QPalette::Highlight) : palette().color(QPalette::Mid),
                        hasFocus() ? 2.0 : 1.0));
    painter.drawPath(outline);
    // The widget itself is not disabled, so the greyed text colour has to be asked for by palette
    // group.
    painter.setPen(palette().color(enabled_ ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("이미지 드래그"));
}

void SharedImageDragHandle::mousePressEvent(QMouseEvent* event) {
    if (!enabled_ || event->button() != Qt::LeftButton) {
        // Another button pressed during an armed left press also cancels the click.
        start_.reset();
        event->ignore();
        return;
    }
    start_ = event->position();
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

void SharedImageDragHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!enabled_ || !start_) return;
    const QPointF delta = event->position() - *start_;
    if (std::hypot(delta.x(), delta.y()) < kDragThreshold) return;
    // Must come before the drag, which runs its own event loop: events delivered during it, or a
    // release after it, must not find the press still armed.
    start_.reset();  // from here on the gesture is no click
    if (makePromise_) runSharedImageDrag(*this, makePromise_(), execDrag_);
}

void SharedImageDragHandle::mouseReleaseEvent(QMouseEvent* event) {
    if (!start_) return;
    start_.reset();
    if (enabled_ && rect().contains(event->position().toPoint()) && save_) save_();
}

void SharedImageDragHandle::keyPressEvent(QKeyEvent* event) {
    // The keypad's Enter is not the Return key.
    const bool keypad = event->modifiers().testFlag(Qt::KeypadModifier);
    if (enabled_ && !keypad && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return)) {
        if (save_) save_();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SharedImageDragHandle::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The frame's colour and width depend on focus, so a change needs a repaint.
    update();
}

void SharedImageDragHandle::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

}  // namespace glimmerpad
