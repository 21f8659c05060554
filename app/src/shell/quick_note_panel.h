#pragma once

#include "model/notebook/quick_note_panel_controlling.h"
#include "views/common/sheet_factories.h"

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QToolButton;

namespace glimmerpad {

class CaptureDetailPage;
class OnboardingModel;
class ShellModel;

// The floating sidebar window: frameless, above other windows, on every
// desktop, out of the task bar, shown without taking the focus. It holds the
// sidebar's content: over the notebook model the sidebar root (quick notes or
// the first-use guide) in its rounded outline, with the command menu's
// button above it where there is no tray; over any other shell model a plain
// header, the model's error text and "보관함 열기".
class NotePanel : public QWidget {
    Q_OBJECT

public:
    // `quit` is the menu's "종료": the panel takes its Ctrl+Q too, so that the
    // key quits wherever the panel has the focus (its note editor included),
    // with or without the header's menu button, through that one action;
    // `sheets` carries the shell's hooks and sheets into the sidebar views;
    // `onboarding`, when given, is the first-use guide shown until completed.
    NotePanel(ShellModel& model, QMenu* menu, QAction* quit, SheetFactories sheets = {},
              OnboardingModel* onboarding = nullptr, QWidget* parent = nullptr);

    // Shows the header's menu button (where no tray holds the menu).
    void setMenuButtonVisible(bool visible);
    QToolButton* menuButton() const { return menuButton_; }
    QLabel* messageLabel() const { return message_; }
    // The sidebar root, over the notebook model only.
    QWidget* sidebarRoot() const { return root_; }
    // Grows the panel to the height it has when shown for a note (620 at
    // most, within the screen's free area), keeping its place as far as it
    // can: a note opened for typing has its editor in sight.
    void makeRoomForTyping();
    // The page of an item another writer removed, holding text typed for it
    // (null when the sidebar shows none): the panel keeps its frame for it
    // and the keyboard focus goes into its note.
    CaptureDetailPage* heldPage() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    QPointer<ShellModel> model_;
    QToolButton* menuButton_;
    QLabel* message_;
    QWidget* root_ = nullptr;
};

// Makes the sidebar window on first use, places it beside the pointer,
// shows and hides it. The model owns it; it holds the model weakly.
class QuickNotePanel : public QuickNotePanelControlling {
public:
    // `menu` is the command menu; `trayAvailable` is asked at each show;
    // `quit` is the menu's "종료" (Ctrl+Q in the panel, see NotePanel);
    // `sheets` carries the shell's hooks and sheets into the sidebar views;
    // `onboarding` is the first-use guide of the sidebar (none: quick notes only).
    QuickNotePanel(ShellModel& model, QMenu* menu, std::function<bool()> trayAvailable,
                   QAction* quit = nullptr, SheetFactories sheets = {},
                   OnboardingModel* onboarding = nullptr);
    ~QuickNotePanel() override;

    void show(bool focusEditor) override;
    void hide() override;
    bool showAgain() override;
    bool isVisible() const override;

    NotePanel* panel() const { return panel_.get(); }

private:
    QPointer<ShellModel> model_;
    QPointer<QMenu> menu_;
    std::function<bool()> trayAvailable_;
    QPointer<QAction> quit_;
    SheetFactories sheets_;
    QPointer<OnboardingModel> onboarding_;
    std::unique_ptr<NotePanel> panel_;
    // What the last hide() of the shown panel put away: its place, and the
    // control that had the keyboard focus while the panel was active.
    std::optional<QRect> hiddenFrame_;
    bool hiddenActive_ = false;
    QPointer<QWidget> hiddenFocus_;
};

}  // namespace glimmerpad
