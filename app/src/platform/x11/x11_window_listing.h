#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <xcb/xcb.h>

namespace glimmerpad {

class X11WindowRoster;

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
// With a roster, the top levels' places and what is known of each client
// window are taken from it, and only what it lacks is asked for.
class X11WindowListing {
public:
    X11WindowListing(xcb_connection_t* connection, xcb_window_t root, std::function<xcb_atom_t(const char*)> atom,
                     std::shared_ptr<X11WindowRoster> roster = nullptr);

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
    // The same from the roster, caught up with the server; none where it
    // could not be.
    std::optional<std::vector<X11ListedWindow>> windowsFromRoster();
    std::optional<std::vector<xcb_window_t>> stackFromRoster();
    // The roster's top levels of `clients` and clients of `topLevels`,
    // those it lacks asked for (and kept there from `stamp` on).
    std::vector<xcb_window_t> knownTopLevelsOf(const std::vector<xcb_window_t>& clients, std::uint64_t stamp);
    std::vector<xcb_window_t> knownClientsOf(const std::vector<xcb_window_t>& topLevels, std::uint64_t stamp);
    void describeKnown(std::vector<X11ListedWindow>& windows, std::uint64_t stamp);

    xcb_connection_t* c_;
    xcb_window_t root_;
    std::function<xcb_atom_t(const char*)> atom_;
    std::shared_ptr<X11WindowRoster> roster_;
};

}  // namespace glimmerpad
