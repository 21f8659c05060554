#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QScreen;

namespace glimmerpad {

class OverlayKeys;

// One frameless, stay-on-top window covering one screen, outside the window
// manager's control; it holds one overlay view. Translucent only where a
// compositor runs.
class SelectionPanel : public QWidget {
    Q_OBJECT
public:
    SelectionPanel(QScreen* screen, bool translucent);
    QWidget* content() const { return content_; }
    // Takes `content`; a previous content is deleted.
    void setContent(QWidget* content);
    // Deletes the content (later: it may be handling an event); the panel
    // keeps its window for the next selection.
    void clearContent();

    // Called when a mouse button goes down anywhere in the panel, before the
    // view under the pointer handles it.
    std::function<void(SelectionPanel*)> onPressed;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* content_ = nullptr;
    bool watchingWindow_ = false;
};

// The panels of the selections: shows them, keeps the keyboard on the key
// panel (an X11 keyboard grab, retried briefly while a new window is being
// mapped; `onGrabFailed` ends the selection when it cannot be had, so that no
// overlay is left that keys cannot leave; and the keys Qt hands to another
// window of ours, the one it last saw focused, go to the key panel), moves the key panel with Tab, and
// hides or closes them all. Hidden panels keep their windows and backing
// stores, so that the next selection on the same screens neither makes nor
// fills new ones. The pointer is not grabbed: a Qt pointer grab hands every
// pointer event to the grabbing panel, so a drag on another display would be
// lost; the panels cover every display anyway. GUI thread only.
class OverlayPanels {
public:
    OverlayPanels();
    ~OverlayPanels();
    OverlayPanels(const OverlayPanels&) = delete;
    OverlayPanels& operator=(const OverlayPanels&) = delete;

    // Called when the keyboard cannot be grabbed.
    std::function<void()> onGrabFailed;
    // Gives the widget of a panel's content that takes the keys.
    std::function<QWidget*(SelectionPanel*)> focusTarget;

    // Adds a panel; a press in it makes it the key panel, so that the keys
    // act on the display the user last worked on.
    void add(SelectionPanel* panel);
    const std::vector<QPointer<SelectionPanel>>& panels() const { return panels_; }
    // The content of every panel still open, as the selector's view type.
    template <class View>
    std::vector<View*> contents() const {
        std::vector<View*> views;
        for (const auto& panel : panels_)
            if (panel && panel->content()) views.push_back(static_cast<View*>(panel->content()));
        return views;
    }
    bool empty() const { return panels_.empty(); }

    // Shows every panel; the one under the pointer (else the first) becomes key.
    void showAll();
    // Makes `panel` the key panel.
    void makeKey(SelectionPanel* panel);
    // The panel after `panel`, wrapping to the first.
    SelectionPanel* next(SelectionPanel* panel) const;
    // Hides every panel and releases the keyboard; the panels stay.
    void hideAll();
    // Hides and deletes every panel and releases the keyboard.
    void closeAll();

private:
    void releaseKeyboard();
    void grabKeyboard(int attemptsLeft);

    std::vector<QPointer<SelectionPanel>> panels_;
    QPointer<SelectionPanel> key_;
    QTimer retry_;
    bool grabbed_ = false;
    std::unique_ptr<OverlayKeys> keys_;
};

}  // namespace glimmerpad
