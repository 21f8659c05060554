#include "shell/quick_note_panel.h"

#include "capture/screen_coordinates.h"
#include "views/annotation/pinned_image_window.h"
#include "views/common/accessible_roles.h"
#include "views/common/menu_tool_button.h"
#include "model/settings/capture_preferences.h"
#include "model/notebook/notebook_model.h"
#include "model/settings/onboarding_model.h"
#include "model/notebook/shell_model.h"
#include "platform/x11/window_hints.h"
#include "shell/assistive_activation.h"
#include "shell/sidebar_navigation.h"
#include "shell/sidebar_placement.h"
#include "views/common/plain_text.h"
#include "views/common/preview_image_cache.h"
#include "views/common/window_placement.h"
#include "views/common/capture_note_editor.h"
#include "views/common/capture_note_text_view.h"
#include "views/sidebar/capture_detail_page.h"
#include "views/sidebar/capture_sidebar_root.h"
#include "views/sidebar/quick_note_view.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace glimmerpad {

namespace {

// The shown pinned images: the panel is placed clear of them.
std::vector<QRect> shownPinFrames() {
    std::vector<QRect> frames;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<PinnedImageWindow*>(widget) && widget->isVisible() && !widget->isMinimized())
            frames.push_back(widget->frameGeometry());
    }
    return frames;
}

}  // namespace

NotePanel::NotePanel(ShellModel& model, QMenu* menu, QAction* quit, SheetFactories sheets,
                     OnboardingModel* onboarding, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), model_(&model) {
    exposeOwnWindowsAsWindows();
    setWindowTitle(QStringLiteral("글리머패드 사이드바"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Shown without the focus, but a screen reader's action on one of its
    // controls brings it forward as a click does.
    activateOnAssistiveActions(*this);
    setMinimumSize(340, 400);
    resize(400, 740);
    setObjectName(QStringLiteral("sidebarPanel"));

    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("글리머패드"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    header->addWidget(title);
    header->addStretch(1);
    menuButton_ = new MenuToolButton(this);
    menuButton_->setText(QStringLiteral("메뉴"));
    menuButton_->setToolTip(QStringLiteral("글리머패드 메뉴"));
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    menuButton_->setMenu(menu);
    header->addWidget(menuButton_);
    layout->addLayout(header);
    message_ = plainLabel(QString(), this);
    message_->setWordWrap(true);

    if (auto* notebook = qobject_cast<NotebookModel*>(&model)) {
        // The root draws the visible edge; the command menu sits above it.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        title->hide();
        header->setContentsMargins(20, 8, 20, 0);
        if (!sheets.noteOpenedForTyping) {
            sheets.noteOpenedForTyping = [this] { makeRoomForTyping(); };
        }
        if (!sheets.openLibrary) {
            sheets.openLibrary = [] {
                if (SidebarNavigation::openLibrary) SidebarNavigation::openLibrary();
            };
        }
        root_ = new CaptureSidebarRoot(*notebook, onboarding, CapturePreferences::shared(), PreviewImageCache::shared(),
                                       std::move(sheets), this);
        layout->addWidget(root_, 1);
        message_->hide();
        // The guide brought back into the open panel (from the sidebar's own
        // menu) takes the tall panel, as it does when the panel opens with it.
        if (onboarding) {
            connect(onboarding, &OnboardingModel::changed, this, [this, guide = QPointer<OnboardingModel>(onboarding)] {
                if (guide && !guide->hasCompleted())
                    makeRoomForTyping();
            });
        }
    } else {
        setStyleSheet(QStringLiteral("#sidebarPanel { border: 1px solid palette(mid); }"));
        auto* openLibrary = new QPushButton(QStringLiteral("보관함 열기"), this);
        connect(openLibrary, &QPushButton::clicked, this, [] {
            if (SidebarNavigation::openLibrary) SidebarNavigation::openLibrary();
        });
        layout->addWidget(openLibrary);
        layout->addWidget(message_);
        layout->addStretch(1);
    }

    // The same action as the menu's entry: one shortcut whether the menu
    // button shows or not (a second one for the same key would make both
    // ambiguous, and neither would fire).
    if (quit) addAction(quit);

    connect(&model, &ShellModel::changed, this, &NotePanel::refresh);
    refresh();
}

void NotePanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Without a compositor the panel cannot be transparent: the rounded
    // outline becomes the window's shape.
    if (root_) setMask(CaptureSidebarRoot::outline(size()));
}

void NotePanel::makeRoomForTyping() {
    QScreen* shown = screen();
    if (!shown || !isVisible()) return;
    const QRect free = shown->availableGeometry();
    const int height = std::min(free.height() - 24, 620);
    if (this->height() >= height) return;
    QRect frame = geometry();
    frame.setHeight(height);
    if (frame.bottom() > free.bottom() - 12) frame.moveBottom(free.bottom() - 12);
    if (frame.top() < free.top() + 12) frame.moveTop(free.top() + 12);
    setGeometry(frame);
}

CaptureDetailPage* NotePanel::heldPage() const {
    const auto* root = qobject_cast<CaptureSidebarRoot*>(root_);
    const QuickNoteView* notes = root ? root->quickNotes() : nullptr;
    CaptureDetailPage* page = notes ? notes->detailPage() : nullptr;
    return page && page->isItemGone() ? page : nullptr;
}

void NotePanel::setMenuButtonVisible(bool visible) {
    menuButton_->setVisible(visible);
    // The guide speaks of the tray only where there is one.
    if (auto* root = qobject_cast<CaptureSidebarRoot*>(root_)) root->setTrayAvailable(!visible);
}

void NotePanel::refresh() {
    const std::optional<QString> error = model_ ? model_->errorMessage() : std::nullopt;
    message_->setText(error.value_or(QString()));
    message_->setVisible(!root_ && error.has_value());
}

QuickNotePanel::QuickNotePanel(ShellModel& model, QMenu* menu, std::function<bool()> trayAvailable,
                               QAction* quit, SheetFactories sheets,
                               OnboardingModel* onboarding)
    : model_(&model),
      menu_(menu),
      trayAvailable_(std::move(trayAvailable)),
      quit_(quit),
      sheets_(std::move(sheets)),
      onboarding_(onboarding) {}

QuickNotePanel::~QuickNotePanel() = default;

void QuickNotePanel::show(bool focusEditor) {
    if (!model_) return;
    hiddenFrame_.reset();
    if (!panel_) {
        panel_ = std::make_unique<NotePanel>(*model_, menu_.data(), quit_.data(), sheets_, onboarding_.data());
        panel_->winId();  // the native window, to be marked before it is mapped
        if (QWindow* window = panel_->windowHandle()) markFloatingPanel(*window);
    }
    panel_->setMenuButtonVisible(!(trayAvailable_ && trayAvailable_()));

    // A page holding text for an item gone stays as it is (a refused quit
    // shows it again): the panel keeps the frame it had, the note page whole,
    // and the keyboard focus goes back into the note.
    const bool holding = panel_->heldPage() != nullptr;
    const QList<QScreen*> screens = holding ? QList<QScreen*>() : QGuiApplication::screens();
    if (!screens.isEmpty()) {
        const ScreenCoordinates coordinates(screens.front()->geometry());
        std::vector<PlacementScreen> placement;
        for (QScreen* screen : screens) {
            placement.push_back({coordinates.displayFrame(screen->geometry()),
                                 coordinates.displayFrame(screen->availableGeometry())});
        }
        const quillstone::ScreenPoint pointer = coordinates.globalPoint(QCursor::pos());
        // The first-use guide takes the tall panel, as the editor does: its
        // pages show whole, without scrolling.
        const bool guide = onboarding_ && !onboarding_->hasCompleted();
        if (const auto frame = sidebarPanelFrame(placement, 0, pointer, focusEditor || guide)) {
            QRect placed = coordinates.qtRectFromDisplayFrame(*frame).toRect();
            // A window the person has open (the settings, the library) stays
            // in sight: the panel goes beside it where the screen has room.
            // So does a pinned image, before all: it was pinned to be seen.
            if (QScreen* screen = QGuiApplication::screenAt(placed.center()))
                placed = placePanelClearOfWindows(screen->availableGeometry(), placed, shownPersonWindowFrames(),
                                                  shownPinFrames());
            panel_->setGeometry(placed);
        }
    }
    model_->requestNoteFocus(focusEditor);
    panel_->show();
    panel_->raise();
    if (focusEditor || holding) panel_->activateWindow();
    if (CaptureDetailPage* held = panel_->heldPage()) held->editor()->textView()->setFocus(Qt::OtherFocusReason);
}

void QuickNotePanel::hide() {
    if (!panel_ || !panel_->isVisible()) return;
    hiddenFrame_ = panel_->geometry();
    hiddenActive_ = panel_->isActiveWindow();
    hiddenFocus_ = hiddenActive_ ? panel_->focusWidget() : nullptr;
    panel_->hide();
}

bool QuickNotePanel::showAgain() {
    if (panel_ && panel_->isVisible()) return panel_->isActiveWindow();
    if (!panel_ || !hiddenFrame_) {
        show(false);
        return false;
    }
    panel_->setMenuButtonVisible(!(trayAvailable_ && trayAvailable_()));
    // Back where it was, unless a pinned image stands there now.
    QRect frame = *std::exchange(hiddenFrame_, std::nullopt);
    const std::vector<QRect> pins = shownPinFrames();
    if (QScreen* screen = QGuiApplication::screenAt(frame.center());
        screen && std::any_of(pins.begin(), pins.end(), [&frame](const QRect& pin) { return pin.intersects(frame); }))
        frame = placePanelClearOfWindows(screen->availableGeometry(), frame, {}, pins);
    panel_->setGeometry(frame);
    panel_->show();
    panel_->raise();
    if (!hiddenActive_) return false;
    panel_->activateWindow();
    if (hiddenFocus_ && hiddenFocus_->window() == panel_.get() && hiddenFocus_->isVisible())
        hiddenFocus_->setFocus(Qt::OtherFocusReason);
    return true;
}

bool QuickNotePanel::isVisible() const { return panel_ && panel_->isVisible(); }

}  // namespace glimmerpad
