#pragma once

#include "model/settings/hot_key_registering.h"

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class QSocketNotifier;
struct xcb_connection_t;
struct xcb_key_press_event_t;

namespace glimmerpad {

// Global hot keys on X11: passive grabs of Ctrl+Alt+Super with the key on
// the root window, on a connection of its own read through a socket notifier
// on the GUI thread. Each hot key is grabbed four times, without and with
// Caps Lock, the Num Lock modifier and both, so that it fires whatever the
// lock state. A key another client holds gives BadAccess (status 10) and no
// grab of that hot key is left behind. A keyboard-mapping change re-reads the
// Num Lock modifier and the key codes and grabs everything again. Key codes
// are the US key positions the settings use; they become X key codes through
// the evdev table (evdev code + 8), the map of the X server's own keyboards.
// A hot key held down fires once: the server's auto-repeat (a release and a
// press at the same instant) is not a press of the person's.
class X11HotKeyRegistry : public QObject, public HotKeyRegistering {
    Q_OBJECT

public:
    // Connects to `display` (empty: $DISPLAY). Throws
    // ShortcutError::registration when no X display can be reached.
    explicit X11HotKeyRegistry(const QByteArray& display = {});
    ~X11HotKeyRegistry() override;

    void registerHotKey(std::uint32_t id, std::uint32_t keyCode, std::function<void()> action) override;
    void unregisterHotKey(std::uint32_t id) override;
    void invalidate() override;

    // The X key code of a key-position code; 0 when there is none.
    static std::uint8_t xKeyCode(std::uint32_t keyCode);

private:
    struct Key {
        std::uint8_t xcode = 0;
        std::uint32_t eventID = 0;
    };

    void readEvents();
    // Whether `press` is the server's repeat of a key held down.
    bool repeated(const xcb_key_press_event_t& press) const;
    void readQueuedLater();
    void grab(std::uint8_t xcode);  // throws ShortcutError::registration
    void ungrab(std::uint8_t xcode);
    void readNumLockMask();
    std::vector<std::uint16_t> modifierVariants() const;

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint16_t numLockMask_ = 0;
    QSocketNotifier* notifier_ = nullptr;
    std::map<std::uint32_t, Key> keys_;
    std::map<std::uint32_t, std::function<void()>> actions_;  // by event identifier
    // The server time of each key code's release read in this pass.
    std::map<std::uint8_t, std::uint32_t> released_;
    bool invalidated_ = false;

    // One counter for the process: an event identifier is never reused, so a
    // press queued for a hot key that was since registered again runs nothing.
    static std::uint32_t nextEventID_;
};

}  // namespace glimmerpad
