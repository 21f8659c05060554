#pragma once

#include "platform/x11/screen_capture_backend.h"

#include <QByteArray>
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;
struct xcb_connection_t;

namespace glimmerpad {

// Escape caught on the root window while the object lives: passive grabs of
// the key without modifiers and with Caps Lock, the Num Lock modifier and
// both, on a connection of its own read through a socket notifier on the GUI
// thread. A press reaches no other window meanwhile (ours included), unless
// a client holds the whole keyboard (an open menu), which then keeps it.
class X11EscapeCatch final : public QObject, public KeyCatch {
    Q_OBJECT
public:
    // Connects to `display` (empty: $DISPLAY) and grabs the key; null when no
    // display can be reached or no variant of the key can be had.
    static std::unique_ptr<KeyCatch> start(const QByteArray& display, std::function<void()> pressed);
    ~X11EscapeCatch() override;

private:
    X11EscapeCatch(xcb_connection_t* connection, std::uint32_t root, std::function<void()> pressed);
    bool grab();
    void readEvents();

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::function<void()> pressed_;
    // Each grabbed key code with the modifier states held for it.
    std::vector<std::pair<std::uint8_t, std::uint16_t>> grabs_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace glimmerpad
