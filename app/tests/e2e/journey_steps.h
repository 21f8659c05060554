#pragma once

// Steps that several journeys take: what a person does on the screen of the
// private X server, and what the journeys check after it.
#include "e2e_driver.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// The titles of the application's windows, and the two monitors.
extern const QString sidebarTitle;
extern const QString libraryTitle;
// Whether a window's title is the library window's, which names the open
// library after a dash.
bool namesLibrary(const QString& title);
extern const QRect leftMonitor;
extern const QRect rightMonitor;

// What the screen shows (the root window's tile): two colours and words the
// recogniser can read. The server repaints it at once wherever a window goes.
QImage screenPattern();

using glimmerpad::testing::drag;
using glimmerpad::testing::overlayCovers;

// A tile of the pattern on the right monitor (the pattern repeats from 2400, 0).
extern const QRect dragged;

// A window the server shows: its id, its title and its rectangle on the screen.
struct ShownWindow {
    std::uint32_t id;
    QString title;
    QRect rect;
};

// The viewable windows xdotool finds by `property` ("--class": the
// application's windows, untitled ones too; "--name": titled windows, the
// client windows inside a window manager's frames), as the server shows them
// now; none when xdotool does not answer.
std::vector<ShownWindow> shownWindows(Journey& journey, const QString& property);

// Among `shown`, the review of the shared description offered over the
// library window (at `library`): a window narrower than it, over it, whose top
// reads "공유할 설명 확인".
std::optional<ShownWindow> descriptionReview(Journey& journey, const std::vector<ShownWindow>& shown,
                                             const QRect& library);

// The popups (menus, a picker's list) narrower than an overlay.
std::vector<QRect> popups(Journey& journey);

// Clicks the entry that reads `text` in an open popup.
bool chooseInPopup(Journey& journey, const QString& text);

// Chooses the entry that reads `text` in a picker's open list, and waits for
// the list to close. The list ignores a release it takes for the end of the
// press that opened it; on a busy machine a click on an entry can be taken
// so, and the list stays open. A person then clicks the entry again.
bool chooseInList(Journey& journey, const QString& text);

// Opens the sidebar's "메뉴" and chooses the entry that reads `text`.
bool chooseInSidebarMenu(Journey& journey, const QString& text);

// Clicks `offset` pixels right of the left edge of the label that reads
// `label`: the field beside it.
bool clickBeside(Journey& journey, const QRect& area, const QString& label, int offset = 260);

// Starts the application over the pattern with the pointer on the left
// monitor and passes the first-use guide with "시작하기" and "메모부터 시작".
void startThroughTheGuide(Journey& journey);

// The tracker's team and project the journeys deliver to.
void addTrackerProject(Journey& journey);

// What the keyring holds for the connection: the Secret Service item the
// application wrote, read by the session's own command-line client.
QString keyringSecret(const QString& connectionID);

// In the settings window's "Linear" page, opened from the sidebar's menu: the
// fake's API key typed into the page, then the selected project ("개인")
// delivering to the tracker's project when its items are completed.
void connectTheTracker(Journey& journey);

// Ctrl+Alt+Super+C, pressed again until the region overlay covers every
// one of `monitors`: a press before the application has taken the key is
// lost, and one while a capture is starting does nothing.
bool pressForTheOverlay(Journey& journey, const std::vector<QRect>& monitors);

// A drag over the tile on the right monitor; the new item's id. `shown`: the
// screen with the overlay as it showed just before the button went up.
QString captureByDrag(Journey& journey, QImage* shown = nullptr);

// The stored original of the item's image.
QImage storedOriginal(Journey& journey, const QString& itemID);

// Types the note in the focused note editor of the item and waits until the
// library holds it (the editor saves as it is typed). A note that came out
// otherwise is cleared and typed again: a key lost before the editor had the
// keyboard, or Hangul from an input method left in Hangul mode, which is
// switched back first as a person does.
void typeNote(Journey& journey, const QString& itemID, const QString& note);

// Types Latin `text` into the focused field, read as a screen reader reads it
// (the journey exposes the application to screen readers). The input method
// may still be in Hangul mode: a person sees Hangul come out, clears the
// field and switches. A key lost on the way is typed again in the same mode.
void typeIntoField(Journey& journey, const QString& text);

// Types the note in the focused note editor and completes it with two
// Ctrl+Return (the note ends, then the work's items are completed).
void typeAndComplete(Journey& journey, const QString& itemID, const QString& note);

// The one transfer job of the item, once it has the state.
QString jobIn(Journey& journey, const QString& itemID, const QString& state, int milliseconds = 30000);

// The jobs' states and the requests the tracker had, for a failed step.
std::string trackerStory(Journey& journey);

// The issue the fake holds for the capture: its image uploaded once and in the
// description, the note, and the two marker lines of the job.
// A send cut off by a kill may upload the image again; the issue carries the
// last one.
void expectOneIssue(Journey& journey, const QString& jobID, const QString& note, bool interrupted = false);

// From the start to a completed capture of the project connected to the
// tracker: the capture's id, empty after a failed step.
QString completeACaptureOfAConnectedProject(Journey& journey, const QString& note);

// The settings window's title.
extern const QString settingsTitle;

// Opens the settings window from the sidebar's menu, gives it the keyboard and
// chooses the page of the page bar: 0 "캡처", 1 "전달", 2 "프로젝트",
// 3 "Linear", 4 "일반".
bool openSettingsPage(Journey& journey, int page);

// Pastes a path into the file dialog's name field, as a person who copied it
// elsewhere does (typed, the field's completion list may take keys out of
// order), and confirms it.
void chooseInFileDialog(Journey& journey, const QString& title, const QString& path);

}  // namespace e2e
