/*
 * Covers screens with bare top-level windows and keeps the keyboard on one of them, the key panel.
 * A mouse press reaches the panel through a filter on its native window and goes out by onPressed,
 * which add() ties to makeKey; that moves activation, focus and, on xcb, the keyboard grab
 * together. key_, grabbed_ and the retry_ timer describe one grab, so releaseKeyboard resets them
 * together before panels are hidden or closed.
 */
#include "capture/overlay_panels.h"

#include "capture/overlay_keys.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace glimmerpad {

namespace {

// 25 attempts have 24 waits of 20 ms between them, so onGrabFailed comes after about half a
// second.
constexpr int kGrabAttempts = 25;
constexpr int kGrabRetryMs = 20;

// Only X11 windows can hold the keyboard; other platforms (offscreen tests)
// route keys to the active window anyway.
bool platformGrabs() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

}  // namespace

SelectionPanel::SelectionPanel(QScreen* screen, bool translucent)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                           Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_TranslucentBackground, translucent);
    if (!translucent) setAttribute(Qt::WA_NoSystemBackground, true);
    if (screen) {
        setScreen(screen);
        setGeometry(screen->geometry());
    }
}

void SelectionPanel::setContent(QWidget* content) {
    // Setting the same widget again must not reach clearContent, which would schedule the deletion
    // of the widget being installed. `content` must not be null.
    if (content_ != content) clearContent();
    content_ = content;
    content->setParent(this);
    content->setGeometry(rect());
}

void SelectionPanel::clearContent() {
    if (!content_) return;
    QWidget* content = content_;
    content_ = nullptr;
    content->hide();
    content->deleteLater();
}

void SelectionPanel::resizeEvent(QResizeEvent*) {
    if (content_) content_->setGeometry(rect());
}

void SelectionPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Every mouse event of the panel passes its native window first, whichever
    // child view it is meant for.
    if (!watchingWindow_ && windowHandle()) {
        // The native window need not exist at construction, so the filter goes on at the first
        // show that has one.
        windowHandle()->installEventFilter(this);
        watchingWindow_ = true;
    }
}

bool SelectionPanel::eventFilter(QObject* watched, QEvent* event) {
    // The press is only observed: the base filter lets it go on to the view.
    if (watched == windowHandle() && event->type() == QEvent::MouseButtonPress && onPressed) onPressed(this);
    return QWidget::eventFilter(watched, event);
}

OverlayPanels::OverlayPanels() = default;

OverlayPanels::~OverlayPanels() { closeAll(); }

void OverlayPanels::add(SelectionPanel* panel) {
    panels_.push_back(panel);
    panel->onPressed = [this](SelectionPanel* pressed) {
        // A press in the key panel itself leaves its focus and grab untouched.
        if (pressed != key_) makeKey(pressed);
    };
}

void OverlayPanels::showAll() {
    SelectionPanel* key = nullptr;
    const QPoint cursor = QCursor::pos();
    for (const auto& panel : panels_) {
        if (!panel) continue;
        panel->show();
        panel->raise();
        if (!key && panel->geometry().contains(cursor)) key = panel;
    }
    // With the pointer on no panel the first one is taken, unless it has been deleted.
    if (!key && !panels_.empty()) key = panels_.front();
    if (key) makeKey(key);
}

void OverlayPanels::makeKey(SelectionPanel* panel) {
    if (!panel) return;
    // grabbed_ speaks of key_, so the old panel's grab must be released before key_ changes.
    if (key_ && key_ != panel && grabbed_ && key_->windowHandle()) key_->windowHandle()->setKeyboardGrabEnabled(false);
    grabbed_ = false;
    key_ = panel;
    panel->activateWindow();
    QWidget* target = focusTarget ? focusTarget(panel) : panel->content();
    if (target) target->setFocus(Qt::OtherFocusReason);
    // Made once and kept across key changes, since the callback reads key_ on each call.
    if (!keys_)
        keys_ = std::make_unique<OverlayKeys>([this]() -> QWidget* {
            if (!key_) return nullptr;
            // The view that has the panel's focus (the unified overlay moves
            // it between its modes' views).
            if (QWidget* focused = key_->focusWidget()) return focused;
            return focusTarget ? focusTarget(key_) : key_->content();
        }, [](const QWidget* window) { return qobject_cast<const SelectionPanel*>(window) != nullptr; });
    if (platformGrabs()) grabKeyboard(kGrabAttempts);
}

void OverlayPanels::grabKeyboard(int attemptsLeft) {
    // Drops a pending retry and its connection; otherwise connections would pile up and one
    // timeout would run several chains of attempts.
    retry_.stop();
    retry_.disconnect();
    if (!key_ || !key_->windowHandle()) return;
    if (key_->windowHandle()->setKeyboardGrabEnabled(true)) {
        grabbed_ = true;
        return;
    }
    if (attemptsLeft <= 1) {
        if (onGrabFailed) onGrabFailed();
        return;
    }
    retry_.setSingleShot(true);
    QObject::connect(&retry_, &QTimer::timeout, [this, attemptsLeft] { grabKeyboard(attemptsLeft - 1); });
    retry_.start(kGrabRetryMs);
}

SelectionPanel* OverlayPanels::next(SelectionPanel* panel) const {
    for (std::size_t i = 0; i < panels_.size(); ++i)
        if (panels_[i] == panel) return panels_[(i + 1) % panels_.size()];
    return nullptr;
}

void OverlayPanels::releaseKeyboard() {
    retry_.stop();
    retry_.disconnect();
    if (grabbed_ && key_ && key_->windowHandle()) key_->windowHandle()->setKeyboardGrabEnabled(false);
    grabbed_ = false;
    key_ = nullptr;
    keys_.reset();
}

void OverlayPanels::hideAll() {
    releaseKeyboard();
    for (const auto& panel : panels_)
        if (panel) panel->hide();
}

void OverlayPanels::closeAll() {
    releaseKeyboard();
    std::vector<QPointer<SelectionPanel>> panels;
    // Emptied first, so that whatever hide() sets off finds no panels here.
    panels.swap(panels_);
    for (const auto& panel : panels) {
        if (!panel) continue;
        // The callback captures this object, and the panel, deleted later, may outlive it.
        panel->onPressed = nullptr;
        panel->hide();
        panel->deleteLater();
    }
}

}  // namespace glimmerpad
