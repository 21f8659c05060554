#pragma once

#include <cstdint>
#include <functional>

namespace glimmerpad {

// Registers system-wide hot keys, always with Ctrl+Alt+Super. Key codes are
// the key-position codes of a US keyboard that the settings use (C is 8, the
// top-row 1 is 18); an implementation maps them to its own key codes.
// Used on the GUI thread only.
class HotKeyRegistering {
public:
    virtual ~HotKeyRegistering() = default;

    // Registers hot key `id`; `action` runs on the GUI thread, after the
    // press has been handled, at every press. Throws ShortcutError: invalid
    // after invalidate() or for an identifier already registered;
    // registration with the service's status when the key cannot be had.
    virtual void registerHotKey(std::uint32_t id, std::uint32_t keyCode, std::function<void()> action) = 0;
    // Unregisters `id`; nothing when it is not registered. Never fails.
    virtual void unregisterHotKey(std::uint32_t id) = 0;
    // Unregisters everything and stops receiving presses for good.
    virtual void invalidate() = 0;
};

}  // namespace glimmerpad
