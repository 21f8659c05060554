#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>
#include <xcb/xcb.h>

namespace glimmerpad {

// One viewable top-level window as the X server describes it.
// A window name in compound text (as WM_NAME often is) as the text it means.
QString decodeCompoundText(const QByteArray& bytes);

struct X11ListedWindow {
    // The window the person knows (the client a window manager reparented,
    // else the top level itself) and the child of the root that holds it.
    xcb_window_t client = XCB_WINDOW_NONE;
    xcb_window_t topLevel = XCB_WINDOW_NONE;
    // The top level's place on the root (border excluded) and its depth.
    QRect rect;
    int depth = 0;
    bool overrideRedirect = false;
    // The client asks for no type, or a normal window or a dialog.
    bool ordinaryType = true;
    std::optional<QString> title;
    // The owner's process: X-Resource's answer, else _NET_WM_PID.
    std::optional<std::int32_t> ownerPID;
    // The class half of WM_CLASS.
    QString windowClass;
};

// Lists the windows of a screen front to back: the window manager's stacking
// list, else the root's children. Each stage asks the server about every
// window at once and only then reads the answers, so that the list costs a
// few round trips however many windows are open (a round trip per window
// took tens of seconds for a few thousand windows on a busy server).
// `atom` interns (and caches) an atom by name. Calling thread only; the
// connection is not shared meanwhile.
class X11WindowListing {
public:
    X11WindowListing(xcb_connection_t* connection, xcb_window_t root, std::function<xcb_atom_t(const char*)> atom);

    // The viewable windows with their place, type, title and owner.
    std::vector<X11ListedWindow> windows();
    // Only the clients of the viewable windows, front to back (cheaper:
    // under a window manager the stacking list as it is).
    std::vector<xcb_window_t> stack();

private:
    struct Listed {
        std::vector<xcb_window_t> windows;  // front to back
        bool managed = false;
    };
    Listed listed();
    // The child of the root holding each window (XCB_WINDOW_NONE where one went).
    std::vector<xcb_window_t> topLevelsOf(const std::vector<xcb_window_t>& windows);
    // For each top level: itself when it carries WM_STATE, else its first
    // child that does, else itself.
    std::vector<xcb_window_t> clientsOf(const std::vector<xcb_window_t>& topLevels);
    // Which of `windows` are viewable.
    std::vector<bool> viewable(const std::vector<xcb_window_t>& windows, std::vector<bool>* overrideRedirect);
    void describe(std::vector<X11ListedWindow>& windows);

    xcb_connection_t* c_;
    xcb_window_t root_;
    std::function<xcb_atom_t(const char*)> atom_;
};

}  // namespace glimmerpad
