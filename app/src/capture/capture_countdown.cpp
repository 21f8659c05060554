/*
 * Draws a small label that counts whole seconds down while a separate future does the actual
 * waiting. around() creates and shows the label, then closes it from a continuation on that
 * future; closing hides it, which releases the caught keys, and deletes it. The label's own timer
 * only refreshes the text, so it never ends the wait, and a click merely calls onCancel.
 */
#include "capture/capture_countdown.h"

#include "platform/x11/screen_capture_backend.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <algorithm>

namespace glimmerpad {

namespace {

constexpr int kMargin = 24;  // from the screen's edges
constexpr int kPadding = 10;

QFont labelFont() {
    QFont font;
    font.setPixelSize(15);
    font.setWeight(QFont::Medium);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

}  // namespace

CaptureCountdown::CaptureCountdown(int seconds, QScreen* screen)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                           Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
      seconds_(std::max(1, seconds)) {
    // close() is enough to free the label; around() relies on this and holds it only through a
    // QPointer.
    setAttribute(Qt::WA_DeleteOnClose, true);
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("캡처 대기"));
    setFont(labelFont());
    clock_.start();
    text_ = QStringLiteral("%1초 뒤 캡처").arg(seconds_);
    // Sized for the widest text it will show.
    const QFontMetrics metrics(font());
    const QSize size(metrics.horizontalAdvance(text_) + 2 * kPadding, metrics.height() + 2 * kPadding);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        setScreen(screen);
        const QRect area = screen->availableGeometry();
        // QRect::right() and bottom() name the last pixel inside, hence the + 1: in an area 1920
        // wide from 0, a label 120 wide starts at 1919 + 1 - 24 - 120 = 1776.
        setGeometry(QRect(area.right() + 1 - kMargin - size.width(), area.bottom() + 1 - kMargin - size.height(),
                          size.width(), size.height()));
    } else {
        resize(size);
    }
    tick_.setSingleShot(true);
    connect(&tick_, &QTimer::timeout, this, &CaptureCountdown::tick);
    // The first call arms the timer; without it the text would never change.
    tick();
}

// Defined here because the header only forward-declares KeyCatch, which unique_ptr must see whole
// to delete.
CaptureCountdown::~CaptureCountdown() = default;

void CaptureCountdown::holdKeys(std::unique_ptr<KeyCatch> keys) {
    // If the label is already hidden, hideEvent() has passed and would not release the keys, so
    // they are dropped on return instead.
    if (isVisible()) keys_ = std::move(keys);
}

QString CaptureCountdown::text() const { return text_; }

void CaptureCountdown::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (onCancel) onCancel();
}

void CaptureCountdown::hideEvent(QHideEvent* event) {
    // The key is given back the moment the label goes, not when it is deleted.
    keys_.reset();
    QWidget::hideEvent(event);
}

void CaptureCountdown::tick() {
    const qint64 elapsed = clock_.elapsed();
    // With 3 seconds, 1200 ms elapsed gives 3 - 1 = 2; from 3000 ms on the result is held at 1,
    // however long the wait still takes.
    const int left = std::max<qint64>(1, seconds_ - elapsed / 1000);
    const QString text = QStringLiteral("%1초 뒤 캡처").arg(left);
    if (text != text_) {
        text_ = text;
        update();
    }
    // Re-armed for the next whole second; the wait itself ends the countdown.
    tick_.start(int(1000 - elapsed % 1000));
}

void CaptureCountdown::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(path, QColor(0, 0, 0, 217));
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, text_);
}

QFuture<void> CaptureCountdown::around(int seconds, QFuture<void> wait, QPointer<CaptureCountdown>* shown) {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    const QPointer<CaptureCountdown> countdown = new CaptureCountdown(seconds, screen);
    countdown->show();
    if (shown) *shown = countdown;
    // Resumes through the application object: the countdown may be gone
    // (cancelled) before the wait ends.
    return wait.then(QCoreApplication::instance(), [countdown](QFuture<void> waited) {
        if (countdown) countdown->close();
        waited.waitForFinished();  // passes a failure on
    });
}

}  // namespace glimmerpad
