#pragma once

#include <QObject>
#include <functional>

class QWidget;

namespace glimmerpad {

// While it lives, every key Qt hands to a window of ours other than the one
// holding `target()` goes to `target()` instead. An overlay holds the keyboard
// on the server, yet Qt gives each key to the window it last saw focused: the
// library or settings window the window manager activated, not the overlay.
// No shortcut takes a key meanwhile (Escape would close the settings window).
// Installed on the application; GUI thread only.
class OverlayKeys : public QObject {
public:
    // `target` names the widget that takes the keys now (none: keys go as Qt
    // sends them); keys for a top-level widget `keeps` accepts (the other
    // panels of the overlay) are left as they come.
    explicit OverlayKeys(std::function<QWidget*()> target, std::function<bool(const QWidget*)> keeps = {});
    ~OverlayKeys() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<QWidget*()> target_;
    std::function<bool(const QWidget*)> keeps_;
};

}  // namespace glimmerpad
