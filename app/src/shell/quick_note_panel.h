#pragma once

#include "model/quick_note_panel_controlling.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QToolButton;

namespace glimmerpad {

class ShellModel;

// The floating sidebar window: frameless, above other windows, on every
// desktop, out of the task bar, shown without taking the focus. It holds the
// sidebar's content (until the quick-note views exist: a header with the
// command menu where there is no tray, the model's error text and the
// "보관함 열기" item).
class NotePanel : public QWidget {
    Q_OBJECT

public:
    // `requestQuit` answers Ctrl+Q in the panel (nothing when empty).
    NotePanel(ShellModel& model, QMenu* menu, std::function<void()> requestQuit, QWidget* parent = nullptr);

    // Shows the header's menu button (where no tray holds the menu).
    void setMenuButtonVisible(bool visible);
    QToolButton* menuButton() const { return menuButton_; }
    QLabel* messageLabel() const { return message_; }

private:
    void refresh();

    QPointer<ShellModel> model_;
    QToolButton* menuButton_;
    QLabel* message_;
};

// Makes the sidebar window on first use, places it beside the pointer,
// shows and hides it. The model owns it; it holds the model weakly.
class QuickNotePanel : public QuickNotePanelControlling {
public:
    // `menu` is the command menu; `trayAvailable` is asked at each show;
    // `requestQuit` is the application's quit request (Ctrl+Q in the panel).
    QuickNotePanel(ShellModel& model, QMenu* menu, std::function<bool()> trayAvailable,
                   std::function<void()> requestQuit = {});
    ~QuickNotePanel() override;

    void show(bool focusEditor) override;
    void hide() override;
    bool isVisible() const override;

    NotePanel* panel() const { return panel_.get(); }

private:
    QPointer<ShellModel> model_;
    QPointer<QMenu> menu_;
    std::function<bool()> trayAvailable_;
    std::function<void()> requestQuit_;
    std::unique_ptr<NotePanel> panel_;
};

}  // namespace glimmerpad
