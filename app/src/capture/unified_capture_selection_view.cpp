/*
 * Shows the selection overlay of one display and turns mouse and keyboard input into a capture
 * target. In the region mode an embedded RegionSelectionView covers the view and reports through
 * its callbacks; in the other modes this view tracks the pointer, paints the highlight and
 * confirms the target itself. Mode changes all go through setMode(), which drops leftovers of the
 * previous mode, and changes of selection end in changed(), which repaints and updates the
 * accessible value. Results leave only through the owner's callbacks, and unset ones are skipped.
 */
#include "capture/unified_capture_selection_view.h"

#include "capture/region_selection_view.h"
#include "capture/screen_coordinates.h"

#include <QAccessible>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <algorithm>

namespace glimmerpad {

using quillstone::CaptureRegion;
using quillstone::ScreenPoint;
using quillstone::ScreenRect;

namespace {

// Two empty targets do not count as equal, so a press and release over no window confirms nothing.
bool sameTarget(const std::optional<UnifiedCaptureTarget>& a, const std::optional<UnifiedCaptureTarget>& b) {
    return a && b && *a == *b;
}

}  // namespace

UnifiedCaptureSelectionView::UnifiedCaptureSelectionView(const CaptureDisplayGeometry& screen, double primaryHeight,
                                                         const std::vector<CaptureWindowChoice>& windows,
                                                         QWidget* parent)
    : QWidget(parent), screen_(screen), primaryHeight_(primaryHeight) {
    const double w = screen.frame.absWidth();
    const double h = screen.frame.absHeight();
    const ScreenRect bounds{0, 0, w, h};
    for (const CaptureWindowChoice& window : windows) {
        const ScreenRect local = window.localFrame(screen, primaryHeight);
        // Strict comparisons drop windows that merely touch the display: one whose local x range
        // is -200 to 0 has maxX() equal to 0 and is left out. The unconverted frame is stored,
        // still in front-to-back order, which the hit test depends on.
        const bool intersects = local.minX() < bounds.maxX() && local.maxX() > 0 && local.minY() < bounds.maxY() &&
                                local.maxY() > 0 && !local.isEmpty();
        if (intersects) windows_.push_back(window);
    }
    resize(int(w), int(h));
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);

    regionView_ = new RegionSelectionView(QSize(int(w), int(h)), screen.scale, false, std::nullopt, this);
    regionView_->setGeometry(0, 0, int(w), int(h));
    regionView_->helpTopInset = 100;
    // The region view's callbacks hold a guarded pointer that turns null when this view is
    // destroyed, and each checks it before use.
    QPointer<UnifiedCaptureSelectionView> self(this);
    regionView_->onSelect = [self](const ScreenRect& rect) {
        if (!self || self->mode_ != UnifiedCaptureKind::region || !self->onSelect) return;
        const double frameHeight = self->screen_.frame.absHeight();
        // Flips the rectangle from the view's bottom-left origin to a top-left one. On a display
        // 1080 high, a selection from y 100 to 300 gets the top edge 1080 - 300 = 780. The display
        // size and scale go along so that validate() can compare them later.
        const CaptureRegion region{self->screen_.id,
                                   {rect.minX(), frameHeight - rect.maxY(), rect.absWidth(), rect.absHeight()},
                                   {self->screen_.frame.absWidth(), frameHeight},
                                   self->screen_.scale};
        self->onSelect(region);
    };
    regionView_->onCancel = [self] {
        if (self && self->onCancel) self->onCancel();
    };
    regionView_->onNextScreen = [self] {
        if (self && self->onNextScreen) self->onNextScreen();
    };
    regionView_->onCycleMode = [self] {
        if (self) self->cycleMode();
    };

    // The segmented control: three checkable buttons, one checked at a time.
    auto* segments = new QWidget(this);
    segments->setGeometry(24, 24, 280, 36);
    segments->setAccessibleName(QStringLiteral("캡처 방식"));
    auto* row = new QHBoxLayout(segments);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    modeControl_ = new QButtonGroup(this);
    modeControl_->setExclusive(true);
    for (UnifiedCaptureKind kind : allUnifiedCaptureKinds) {
        auto* button = new QPushButton(unifiedCaptureKindTitle(kind), segments);
        button->setCheckable(true);
        // The buttons must not take the focus, or Space would press the focused button instead of
        // reaching the mode switch in keyPressEvent().
        button->setFocusPolicy(Qt::NoFocus);
        button->setMinimumHeight(36);
        row->addWidget(button);
        modeControl_->addButton(button, rawValue(kind));
    }
    modeControl_->button(0)->setChecked(true);
    // idClicked is sent for user clicks, not for setChecked(), so setMode() can check a button
    // without coming back here.
    connect(modeControl_, &QButtonGroup::idClicked, this, [this](int id) {
        if (const auto kind = unifiedCaptureKindFromRawValue(id)) {
            setMode(*kind);
            if (onModeChange) onModeChange(*kind);
        }
    });
    cancelButton_ = new QPushButton(QStringLiteral("취소"), this);
    cancelButton_->setGeometry(316, 24, 80, 36);
    cancelButton_->setFocusPolicy(Qt::NoFocus);
    connect(cancelButton_, &QPushButton::clicked, this, [this] {
        if (onCancel) onCancel();
    });

    setAccessibleName(QStringLiteral("통합 캡처 선택"));
    setAccessibleDescription(QStringLiteral("Space 방식 전환, Tab 화면 전환, 방향키 창 선택, Enter 캡처, Escape 취소"));
    accessibleValue_ = unifiedCaptureKindTitle(mode_);
}

void UnifiedCaptureSelectionView::setSnapshot(const QImage& snapshot) {
    snapshot_ = snapshot;
    regionView_->setSnapshot(snapshot);
    update();
}

std::optional<UnifiedCaptureTarget> UnifiedCaptureSelectionView::currentTarget() const {
    switch (mode_) {
    // A finished region is reported through regionView_->onSelect, so confirm() has nothing to
    // send in this mode.
    case UnifiedCaptureKind::region: return std::nullopt;
    case UnifiedCaptureKind::window:
        if (selectedWindow_) return UnifiedCaptureTarget(*selectedWindow_);
        return std::nullopt;
    case UnifiedCaptureKind::display: return UnifiedCaptureTarget(CaptureDisplayTarget{screen_.id});
    }
    return std::nullopt;
}

void UnifiedCaptureSelectionView::setMode(UnifiedCaptureKind kind) {
    // Forgets a press made before the switch, so that its release cannot confirm a target of the
    // new mode.
    pressedTarget_.reset();
    // Setting the current mode again keeps a region that is being drawn; only a real change
    // discards it.
    if (kind != mode_) regionView_->resetSelection();
    mode_ = kind;
    if (QAbstractButton* button = modeControl_->button(rawValue(kind))) button->setChecked(true);
    regionView_->setVisible(kind == UnifiedCaptureKind::region);
    selectedWindow_.reset();
    // Picks the window under the last known pointer position at once, without waiting for the next
    // mouse move.
    if (kind == UnifiedCaptureKind::window && pointer_) selectWindow(*pointer_);
    focusSelection();
    changed();
}

void UnifiedCaptureSelectionView::setSelectedWindow(std::optional<CaptureWindowChoice> window) {
    // The window is not checked against windows_; if it is not in there, step() starts from an end
    // of the list.
    selectedWindow_ = std::move(window);
    changed();
}

void UnifiedCaptureSelectionView::cycleMode() {
    const UnifiedCaptureKind next = nextUnifiedCaptureKind(mode_);
    setMode(next);
    // setMode() does not notify, so an owner can call it from onModeChange, for example on other
    // views, without starting a loop. User actions report the change themselves, here and in the
    // button handler.
    if (onModeChange) onModeChange(next);
}

void UnifiedCaptureSelectionView::focusSelection() {
    if (!window()) return;
    if (mode_ == UnifiedCaptureKind::region) regionView_->setFocus(Qt::OtherFocusReason);
    else setFocus(Qt::OtherFocusReason);
}

void UnifiedCaptureSelectionView::selectWindow(ScreenPoint at) {
    selectedWindow_ = UnifiedCaptureSelection::window(at, screen_, primaryHeight_, windows_);
}

void UnifiedCaptureSelectionView::mouseMoveEvent(QMouseEvent* event) {
    // Recorded in whichever mode the event arrives, so that setMode() can use it when switching to
    // windows.
    pointer_ = ScreenCoordinates::viewPoint(event->position(), height());
    if (mode_ == UnifiedCaptureKind::window) {
        selectWindow(*pointer_);
        changed();
    }
}

void UnifiedCaptureSelectionView::mousePressEvent(QMouseEvent* event) {
    if (QWidget* top = window()) top->activateWindow();
    focusSelection();
    pointer_ = ScreenCoordinates::viewPoint(event->position(), height());
    if (mode_ == UnifiedCaptureKind::window) selectWindow(*pointer_);
    // Taken after selectWindow(), so it holds the window under this press and not one chosen
    // earlier with the arrow keys.
    pressedTarget_ = currentTarget();
    changed();
}

void UnifiedCaptureSelectionView::mouseReleaseEvent(QMouseEvent* event) {
    const ScreenPoint p = ScreenCoordinates::viewPoint(event->position(), height());
    // Letting go outside the view cancels the click but leaves the selected window as it was.
    if (!rect().contains(event->position().toPoint())) {
        pressedTarget_.reset();
        return;
    }
    // Looks again under the release point, so dragging from one window to another changes the
    // selection without confirming it.
    if (mode_ == UnifiedCaptureKind::window) selectWindow(p);
    const bool same = sameTarget(pressedTarget_, currentTarget());
    // The press is used up before confirm() runs the owner's callback.
    pressedTarget_.reset();
    if (same) confirm();
    else changed();
}

void UnifiedCaptureSelectionView::step(bool forward) {
    // Moves through the windows in a circle. With three windows, forward from index 2 gives (2 +
    // 1) % 3 = 0 and back from index 0 gives (0 + 3 - 1) % 3 = 2; adding n keeps the left side of
    // % from going negative. With nothing selected, forward starts at the front window and back at
    // the rearmost.
    const int n = int(windows_.size());
    if (n == 0) return;
    int index = -1;
    if (selectedWindow_) {
        const auto found = std::find(windows_.begin(), windows_.end(), *selectedWindow_);
        if (found != windows_.end()) index = int(found - windows_.begin());
    }
    if (index < 0) selectedWindow_ = forward ? windows_.front() : windows_.back();
    else selectedWindow_ = windows_[std::size_t(forward ? (index + 1) % n : (index + n - 1) % n)];
    changed();
}

void UnifiedCaptureSelectionView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: confirm(); return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (onNextScreen) onNextScreen();
        return;
    case Qt::Key_Space: cycleMode(); return;
    case Qt::Key_Escape:
        if (onCancel) onCancel();
        return;
    case Qt::Key_Right:
    case Qt::Key_Down:
        if (mode_ == UnifiedCaptureKind::window) {
            step(true);
            return;
        }
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
        if (mode_ == UnifiedCaptureKind::window) {
            step(false);
            return;
        }
        break;
    default: break;
    }
    // The base class ignores the event, which lets Qt offer the key to the parent widget.
    QWidget::keyPressEvent(event);
}

// Qt tries to move the focus on Tab before it calls keyPressEvent(). Returning false here lets the
// key through, where it switches the screen.
bool UnifiedCaptureSelectionView::focusNextPrevChild(bool) { return false; }

void UnifiedCaptureSelectionView::confirm() {
    if (const auto target = currentTarget(); target && onSelect) onSelect(*target);
}

QString UnifiedCaptureSelectionView::hint() const {
    QString lead;
    if (mode_ == UnifiedCaptureKind::display) lead = QStringLiteral("클릭 또는 Enter로 이 화면 캡처");
    else if (selectedWindow_) lead = selectedWindow_->title;
    else lead = QStringLiteral("창 위로 이동하거나 방향키로 선택하세요");
    return lead + delayHint(delay_) + QStringLiteral(" · Space 모드 · Tab 화면 · Esc 취소");
}

void UnifiedCaptureSelectionView::setDelay(int seconds) {
    // Negative delays count as none, and both hint lines get the same value.
    delay_ = std::max(0, seconds);
    regionView_->setDelay(delay_);
    update();
}

void UnifiedCaptureSelectionView::changed() {
    update();
    // The value is worked out before the accessibility event, which carries it to screen readers.
    if (mode_ == UnifiedCaptureKind::window)
        accessibleValue_ = selectedWindow_ ? selectedWindow_->title : QStringLiteral("창을 선택하세요");
    else
        accessibleValue_ = unifiedCaptureKindTitle(mode_);
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, accessibleValue_);
        QAccessible::updateAccessibility(&event);
    }
}

void UnifiedCaptureSelectionView::paintEvent(QPaintEvent*) {
    // The region view does its own drawing in this mode.
    if (mode_ == UnifiedCaptureKind::region) return;
    QPainter painter(this);
    const double h = height();
    if (!snapshot_.isNull()) {
        painter.drawImage(QRectF(rect()), snapshot_);
    } else if (window()->testAttribute(Qt::WA_TranslucentBackground)) {
        // Source mode replaces the old pixels with transparent ones; normal blending of a
        // transparent colour would change nothing, and the dimming would build up over repeated
        // paints.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    // Alpha 77 of 255 darkens the screen by about 30 percent.
    painter.fillRect(rect(), QColor(0, 0, 0, 77));
    std::optional<QRectF> highlight;
    if (mode_ == UnifiedCaptureKind::display) highlight = QRectF(rect());
    else if (selectedWindow_)
        highlight = ScreenCoordinates::widgetRect(selectedWindow_->localFrame(screen_, primaryHeight_), h)
                        .intersected(QRectF(rect()));
    if (highlight && !highlight->isEmpty()) {
        painter.save();
        // With a snapshot the highlight is the same picture drawn again undimmed, clipped to the
        // target. Without one, Clear mode cuts a transparent hole in the dimming instead.
        if (!snapshot_.isNull()) {
            painter.setClipRect(*highlight);
            painter.drawImage(QRectF(rect()), snapshot_);
        } else {
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            painter.fillRect(*highlight, Qt::transparent);
        }
        // Takes back the clip and the Clear mode, which would otherwise cut off or erase the
        // outline and the hint.
        painter.restore();
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(Qt::NoBrush);
        // The 2 pixel pen is centred on its line, so moving the rectangle in by 1 keeps the whole
        // outline within the highlight.
        painter.drawRect(highlight->adjusted(1, 1, -1, -1));
    }
    QFont font;
    font.setPixelSize(14);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    const QString text = hint();
    // Leaves 24 pixels at both sides, so a view 1000 wide gives 952; below 48 the width stays at 0
    // instead of going negative.
    const QRectF area(24, 80, std::max(width() - 48.0, 0.0), 48);
    // Measured with the same flags as the drawing below, so the black backing fits the wrapped
    // text.
    const QRectF used = painter.boundingRect(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    painter.fillRect(used, Qt::black);
    painter.setPen(Qt::white);
    painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
}

}  // namespace glimmerpad
