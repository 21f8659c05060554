#pragma once

#include "views/common/text_styles.h"

#include <QLabel>
#include <QString>

class QFont;

namespace glimmerpad {

// A status fitted to `width` pixels in `font`, its lines joined by "\n"; no
// line is cut through (a line that cannot hold what it says ends in "…").
// A status that ends in where something was saved ("<done> 저장 위치:
// <path>", see withSavedAt) keeps that place in sight on its last line,
// shortened in the middle so that both the start of the path and the name of
// the file or folder show. With `maxLines` 2 or more, what was done takes the
// lines it needs before it, whole (the caller's box grows to hold them); with
// `maxLines` 1 it shares the one line, whole where it leaves the place a
// quarter of it, otherwise cut with "…" before a place that keeps half. Any
// other status wraps into at most `maxLines` lines: where it is longer, the
// longest name it quotes (in an isolate, see quillstone::isolatedName) is cut
// at its end with "…" as far as needed, and only a status too long even so
// ends its last line in "…". A width of 0 or less gives the status as it is.
QString fittedStatus(const QString& status, const QFont& font, int width, int maxLines);

// An error or refusal `message` for a label that wraps it at `width` pixels
// in `font`: where it would take more than `maxLines` lines, the longest name
// it quotes (in an isolate) is cut at its end with "…" as far as needed, so
// that every word of the sentence around it stays. A run wider than a line
// (a title without a blank, which the label would cut at its edge) is given
// places to break (wrappableText). Where no name can make it fit, the
// message as it is, wrappable so.
QString fittedMessage(const QString& message, const QFont& font, int width, int maxLines);

// A label that shows a status fitted to its width (fittedStatus, with
// `maxLines`; a label of more lines grows to hold what it shows), fitted
// again whenever its width changes, with the whole text in its tool tip and
// as its accessible name and description. It never asks for
// the width of its text: a long status does not widen its window.
class FittedStatusLabel : public QLabel {
public:
    explicit FittedStatusLabel(int maxLines, QWidget* parent = nullptr);

    void setStatus(const QString& status);
    const QString& status() const { return status_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();

    int maxLines_;
    QString status_;
};

// A label for a message that may quote a name whole (a refusal naming a
// work's title, an error naming a path): it wraps the whole message within
// the width its layout gives it, a run without a blank wider than a line
// included (wrappableText, which the sidebar's and the alerts' messages use
// too), wrapped again whenever its width changes. It never asks for the
// width of its text: a long name does not widen its window. Its accessible
// name is the message as it was set.
class WrappedMessageLabel : public QLabel {
public:
    explicit WrappedMessageLabel(QWidget* parent = nullptr);

    void setMessage(const QString& message);
    const QString& message() const { return message_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    // A label laid out while its page was hidden is shown at the width it
    // already has: it wraps then.
    void showEvent(QShowEvent* event) override;

private:
    void wrap();

    QString message_;
};

// A WrappedMessageLabel in `style`, empty.
WrappedMessageLabel* makeMessageLabel(TextStyle style, QWidget* parent = nullptr);

}  // namespace glimmerpad
