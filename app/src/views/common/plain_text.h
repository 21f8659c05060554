#pragma once

#include <QString>

class QFontMetrics;
class QLabel;
class QMessageBox;
class QWidget;

namespace glimmerpad {

// Strings that come from a library, a note, a recognised text, a file name or
// the tracker are shown as they are wherever they appear. Qt guesses rich
// text for anything that looks like markup (and rich text loads images and
// follows links), takes "&" in menus and buttons for a mnemonic and "[*]" in
// a window title for the unsaved-changes marker; these helpers keep each of
// those guesses away from such strings.

// A label that shows its text as plain text.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);

// Rich text that shows `text` literally, line breaks and runs of blanks kept,
// wrapping where its place is too narrow: for the places that always guess
// the format (a message box's informative text).
QString literalRichText(const QString& text);

// A tool tip that shows `text` literally (Qt always guesses a tool tip's
// format), line breaks and runs of blanks kept.
QString literalToolTip(const QString& text);

// Gives `widget` the tool tip literalToolTip(text) and the accessible
// description `text` itself: a screen reader reads a widget's description,
// and without one its tool tip, markup and all.
void setLiteralToolTip(QWidget& widget, const QString& text);

// A menu entry's or a button's text that shows every "&" of `text`; a tab,
// which would start a menu entry's shortcut column, becomes a blank.
QString literalMenuText(const QString& text);

// The widest a name may stand in a menu entry, in pixels.
inline constexpr int kMenuNameWidth = 420;

// A name on one line (onOneLine), cut with "…" to `width` in `metrics`. Only
// the start of the name that such a width can show is measured, so a name
// costs what it shows, however long it is.
QString elidedName(const QString& name, const QFontMetrics& metrics, int width);

// A name (of a project, a work, or "project · work") as a menu entry's text:
// literal as literalMenuText makes it, on one line, and cut with "…" to
// kMenuNameWidth in the menu's font, so that no name makes a menu wider.
QString menuNameText(const QString& name);

// `text` with a place to break between the characters of every run without a
// blank wider than `width` in `metrics` (a zero-width space between its
// graphemes), so that a label wrapping at word boundaries wraps such a run
// too instead of growing to its width. Other text is left as it is.
QString wrappableText(const QString& text, const QFontMetrics& metrics, int width);

// The widest a line of an alert's text may stand before it wraps, in pixels.
inline constexpr int kAlertTextWidth = 360;

// Sets the text of `box` as plain text and its informative text so that it
// reads as it is; a long run without a blank (a title or a path quoted whole)
// wraps within kAlertTextWidth, so that the box keeps its usual width and its
// buttons on the screen.
void setPlainMessage(QMessageBox* box, const QString& text, const QString& informativeText = {});

}  // namespace glimmerpad
