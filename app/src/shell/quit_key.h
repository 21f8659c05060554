#pragma once

#include <QObject>
#include <functional>

namespace glimmerpad {

// Installed on the application: Ctrl+Q quits from every window of ours, not
// only from those that carry the "종료" entry (the sidebar, the library
// window): the settings window, sheets and dialogs, pinned images. A window
// whose own shortcut takes the key keeps it; menus and the frameless capture
// overlays are left alone. GUI thread.
class QuitKey : public QObject {
    Q_OBJECT

public:
    // `quit` is the one quit request (it goes through the quit check).
    explicit QuitKey(std::function<void()> quit, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> quit_;
};

}  // namespace glimmerpad
