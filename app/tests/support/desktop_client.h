#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

struct xcb_connection_t;

namespace glimmerpad::testing {

// An X client of a test or benchmark, on the display in DISPLAY: it sees what
// a person sees (mapped windows by title, pixels of the screen) and acts as a
// person does (XTest key presses, pointer moves and button presses).
class DesktopClient {
public:
    DesktopClient();
    ~DesktopClient();
    DesktopClient(const DesktopClient&) = delete;
    DesktopClient& operator=(const DesktopClient&) = delete;

    bool ok() const;
    std::uint32_t atom(const char* name);

    // The title (_NET_WM_NAME, else WM_NAME) of a window.
    QString title(std::uint32_t window);
    // A viewable top-level window of this title (or one inside a window
    // manager's frame), or 0.
    std::uint32_t mappedWindow(const QString& title);
    bool mapped(const QString& title) { return mappedWindow(title) != 0; }
    // The window's rectangle on the root window.
    QRect geometry(std::uint32_t window);
    // Viewable override-redirect top-level windows (menus, overlays), with
    // their rectangles.
    std::vector<QRect> overrideRedirectWindows();

    // Paints the root window's background in one colour (so that a window
    // drawn over it can be told apart).
    void setRootBackground(QColor color);
    // Tiles the root window with the image from the screen's origin: the
    // server itself paints it wherever a window goes away.
    void setRootBackground(const QImage& image);
    // One pixel of the screen as shown now.
    QColor pixel(QPoint point);
    // A part of the screen as shown now.
    QImage grab(const QRect& rect);

    // Presses and releases Ctrl+Alt+Super with the key (an X key code).
    void pressChord(std::uint8_t keycode);
    void pointerTo(QPoint point);
    void button(int number, bool press);
    // Moves the pointer there and clicks the button.
    void click(QPoint point, int number = 1);
    // Asks the window to close, as a window manager does for its close button.
    void requestClose(std::uint32_t window);
    void flush();

    // Plays the system tray: owns _NET_SYSTEM_TRAY_S0 and announces it.
    void becomeTray();
    void stopBeingTray();
    // True once a client asked the tray to dock an icon.
    bool dockRequested();
    // Whether this client can grab Ctrl+Alt+Super with the key (released again).
    bool canGrab(std::uint8_t keycode);

private:
    // `window` or a viewable window at most `depth` levels below it with this title.
    std::uint32_t titledWithin(std::uint32_t window, const QString& wanted, int depth);

    xcb_connection_t* c_;
    std::uint32_t root_ = 0;
    std::uint32_t rootVisual_ = 0;
    std::uint32_t tray_ = 0;
};

// Whether an override-redirect window (an overlay) covers the area.
bool overlayCovers(DesktopClient& desktop, const QRect& area);
// The popups (menus, a picker's list): override-redirect windows on the
// screen narrower than an overlay.
std::vector<QRect> popups(DesktopClient& desktop);
// Drags the pointer over `rect` with the first button, as a hand does.
void drag(DesktopClient& desktop, const QRect& rect);

// Waits until `done` holds, handling this process's events meanwhile; false
// after `milliseconds` (what an idle machine needs) times the suite's deadline
// scale. A check that started before the deadline (a slow reading of the
// screen) still counts when it holds.
bool waitFor(const std::function<bool()>& done, int milliseconds = 15000);

// Whether the text (spaces ignored) is read in the image by the OCR engine's
// command-line program (Korean and English, the image enlarged three times,
// then four when that misses).
bool screenReads(const QImage& image, const QString& text);
// What the OCR engine reads there, as it reads it.
QString screenText(const QImage& image);
// The words the OCR engine reads there, each with its rectangle in the image,
// and runs of a few neighbouring words of a line, joined without spaces.
struct ScreenWord {
    QString text;
    QRect rect;
};
std::vector<ScreenWord> screenWords(const QImage& image);
// Where on the screen the shortest reading in the area that holds `word`
// (spaces ignored) is: the label itself, not its row.
std::optional<QRect> locateText(DesktopClient& desktop, const QRect& area, const QString& word);

}  // namespace glimmerpad::testing
