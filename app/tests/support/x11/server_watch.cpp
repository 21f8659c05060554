/*
 * Waits for an X server to reach a state by looking at it, sleeping until an event arrives, and
 * looking again. One xcb connection, opened in the constructor, carries both the queries and the
 * selected events. until() runs the loop; the viewable, withdrawn and exposed waits give it a
 * predicate and a text for the failure. The predicates select a window's events before they read
 * its state, so a change after the reading wakes the loop. Events are freed unread, because each
 * look asks the server afresh.
 */
#include "server_watch.h"

#include "time_scale.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace glimmerpad::testing {

namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Takes ownership of a reply that xcb allocated with malloc, hence std::free. A failed request,
// for instance on a window already destroyed, gives null, so callers test the result before using
// it.
template <class T>
Reply<T> reply(T* raw) {
    return Reply<T>(raw, &std::free);
}

const char* mapStateName(std::uint8_t state) {
    switch (state) {
    case XCB_MAP_STATE_UNMAPPED:
        return "unmapped";
    case XCB_MAP_STATE_UNVIEWABLE:
        return "mapped inside an unmapped window";
    default:
        return "viewable";
    }
}

// Base 16 without padding: window 4194305 reads 0x400001.
QString hex(std::uint32_t window) { return QStringLiteral("0x%1").arg(window, 0, 16); }

}  // namespace

int lastResortMs() { return quillstone::testing::scaled(60'000); }

// The server in DISPLAY: each test program makes its private server its display.
ServerWatch::ServerWatch() : c_(xcb_connect(nullptr, nullptr)) {
    // xcb_connect() gives a connection object even when it fails, so the destructor can still
    // release it. root_ stays 0 and xfixesEvent_ stays -1, which makes ok() false.
    if (xcb_connection_has_error(c_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    // The frames a window manager puts around the windows are the root's
    // children; their maps and unmaps, and the root's properties, wake a wait.
    select(root_, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE);
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c_, &xcb_xfixes_id);
    if (xfixes && xfixes->present) {
        // XFixes wants the client to announce its version before its other requests. The event
        // base is stored only after the answer, so xfixesEvent_ >= 0 also means that XFixes can be
        // used.
        auto version = reply(xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 5, 0), nullptr));
        if (version) xfixesEvent_ = xfixes->first_event;
    }
}

ServerWatch::~ServerWatch() { xcb_disconnect(c_); }

bool ServerWatch::ok() const { return !xcb_connection_has_error(c_) && xfixesEvent_ >= 0; }

std::uint32_t ServerWatch::atom(const char* name) {
    // The 0 asks the server to create the atom if it does not exist yet, so XCB_ATOM_NONE comes
    // back only when the request fails.
    auto r = reply(xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(name)), name), nullptr));
    return r ? r->atom : XCB_ATOM_NONE;
}

void ServerWatch::select(std::uint32_t window, std::uint32_t mask) {
    auto attributes = reply(xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr));
    if (!attributes) return;
    // Setting the mask replaces this connection's whole mask on the window, so the new bits are
    // joined to those already there. Without that, adding structure events to the root would end
    // its property events.
    const std::uint32_t wanted = attributes->your_event_mask | mask;
    if (wanted == attributes->your_event_mask) return;
    xcb_change_window_attributes(c_, window, XCB_CW_EVENT_MASK, &wanted);
}

bool ServerWatch::selectOwnerChanges(const char* name) {
    if (xfixesEvent_ < 0) return false;
    // An owner may also lose the selection by destroying its window or closing its connection,
    // which sets no new owner; the two further bits cover those. The request is unchecked, so true
    // says only that XFixes answered and the connection stands.
    xcb_xfixes_select_selection_input(c_, root_, atom(name),
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    return !xcb_connection_has_error(c_);
}

void ServerWatch::drain() {
    // Only a wake-up: each wait reads the state it needs afresh.
    while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) std::free(event);
}

::testing::AssertionResult ServerWatch::until(const std::function<bool()>& holds, const QString& what,
                                              const std::function<QString()>& seen) {
    if (xcb_connection_has_error(c_))
        return ::testing::AssertionFailure() << "no connection to the test server to wait for " << what.toStdString();
    const int bound = lastResortMs();
    QElapsedTimer timer;
    timer.start();
    // Events this connection reads wake the event loop below; Qt's own events
    // (an expose, a focus change, a posted call) wake it as well.
    QSocketNotifier notifier(xcb_get_file_descriptor(c_), QSocketNotifier::Read);
    // The notifier fires as long as the socket has unread bytes, so the events must be read here
    // or the loop would never sleep.
    QObject::connect(&notifier, &QSocketNotifier::activated, [this] { drain(); });
    // Wakes the loop now and then: a single timer of the bound, which a
    // coarse timer may fire a little early, would leave the loop below
    // waiting for events that never come.
    QTimer lastResort;
    lastResort.start(std::min(bound, 250));
    for (;;) {
        // Sends requests the caller queued without waiting for a reply, such as a map request.
        // Left in the buffer, they could not bring about the change waited for.
        xcb_flush(c_);
        if (holds()) return ::testing::AssertionSuccess();
        // A reply read while looking may have brought events along: those
        // changed what was just looked at already, so they only need reading.
        drain();
        // Checked after the look, so `holds` is evaluated at least once, and a state reached just
        // before the deadline still counts as success.
        if (timer.elapsed() >= bound) break;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // processEvents() alone does not carry out deleteLater() for objects outside a running
        // event loop, so those deletions are sent by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    auto failure = ::testing::AssertionFailure();
    failure << what.toStdString() << ": not so after " << timer.elapsed() << " ms (the last-resort bound)";
    if (seen) failure << "; the server shows " << seen().toStdString();
    return failure;
}

// A framed window reads like "window 0x400001 viewable at 4,20 640x480, in frame 0x200003
// viewable". The place is relative to the parent, here the frame. If the window goes between two
// queries, the parts without a reply are left out.
QString ServerWatch::describe(std::uint32_t window) {
    auto attributes = reply(xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr));
    if (!attributes) return QStringLiteral("window %1 gone").arg(hex(window));
    auto geometry = reply(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr));
    auto tree = reply(xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr));
    QString text = QStringLiteral("window %1 %2").arg(hex(window), QString::fromLatin1(mapStateName(attributes->map_state)));
    if (attributes->override_redirect) text += QStringLiteral(" (override-redirect)");
    if (geometry)
        text += QStringLiteral(" at %1,%2 %3x%4").arg(geometry->x).arg(geometry->y).arg(geometry->width).arg(geometry->height);
    if (tree && tree->parent != root_ && tree->parent != XCB_WINDOW_NONE) {
        const std::uint32_t top = topLevelOf(window);
        auto frame = reply(xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, top), nullptr));
        text += QStringLiteral(", in frame %1 %2")
                    .arg(hex(top), QString::fromLatin1(frame ? mapStateName(frame->map_state) : "gone"));
    }
    return text;
}

std::uint32_t ServerWatch::topLevelOf(std::uint32_t window) {
    // One round trip per level up to the root's child. The depth limit ends the walk even if the
    // tree keeps changing; the root itself has no parent and gives 0.
    for (int depth = 0; depth < 16 && window != XCB_WINDOW_NONE; ++depth) {
        auto tree = reply(xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr));
        if (!tree) return 0;
        if (tree->parent == root_) return window;
        window = tree->parent;
    }
    return 0;
}

bool ServerWatch::isViewable(std::uint32_t window) {
    // Asked for before the state is read, so that no change after the reading
    // goes unseen; a reparent into a frame wakes the wait, which then selects
    // the frame's events too.
    for (std::uint32_t w = window; w != XCB_WINDOW_NONE && w != root_;) {
        select(w, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
        auto tree = reply(xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr));
        if (!tree) return false;
        w = tree->parent;
    }
    // The server reports a window as viewable only if all its ancestors are mapped too, so one
    // reading is enough; the walk above serves to select events.
    auto attributes = reply(xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

bool ServerWatch::isWithdrawn(std::uint32_t window) {
    select(window, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    const std::uint32_t top = topLevelOf(window);
    if (top) select(top, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    // Without a frame both entries are the same window. A missing top level is skipped, and a
    // window without attributes is gone, which counts as withdrawn. One mapped inside an unmapped
    // frame does not.
    for (std::uint32_t w : {window, top}) {
        if (!w) continue;
        auto attributes = reply(xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr));
        if (attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED) return false;
    }
    return true;
}

::testing::AssertionResult ServerWatch::viewable(std::uint32_t window) {
    return until([&] { return isViewable(window); }, QStringLiteral("window %1 shown").arg(hex(window)),
                 [&] { return describe(window); });
}

::testing::AssertionResult ServerWatch::viewable(const std::vector<std::uintptr_t>& windows) {
    return until(
        [&] {
            // Stops at the first window not yet shown; a later look reaches the rest and selects
            // their events. An empty list succeeds at once.
            for (std::uintptr_t window : windows)
                if (!isViewable(std::uint32_t(window))) return false;
            return true;
        },
        QStringLiteral("%1 windows shown").arg(windows.size()),
        [&] {
            QStringList states;
            for (std::uintptr_t window : windows) states << describe(std::uint32_t(window));
            return states.join(QStringLiteral("; "));
        });
}

::testing::AssertionResult ServerWatch::withdrawn(std::uint32_t window) {
    return until([&] { return isWithdrawn(window); }, QStringLiteral("window %1 withdrawn").arg(hex(window)),
                 [&] { return describe(window); });
}

::testing::AssertionResult ServerWatch::exposed(QWidget& window) {
    // winId() creates the native window if there is none yet, so the wait has an id to ask the
    // server about.
    const std::uint32_t id = std::uint32_t(window.winId());
    return until(
        [&] { return window.windowHandle() && window.windowHandle()->isExposed() && isViewable(id); },
        QStringLiteral("window \"%1\" (%2) exposed").arg(window.windowTitle(), hex(id)),
        [&] {
            return QStringLiteral("%1; Qt has it %2, %3")
                .arg(describe(id),
                     QLatin1String(window.isVisible() ? "visible" : "hidden"),
                     QLatin1String(window.windowHandle() && window.windowHandle()->isExposed() ? "exposed"
                                                                                              : "not exposed"));
        });
}

ServerWatch& serverWatch() {
    // Connects at the first call, so DISPLAY must name the test's server by then.
    static ServerWatch watch;
    return watch;
}

}  // namespace glimmerpad::testing
