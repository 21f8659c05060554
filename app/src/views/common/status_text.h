#pragma once

#include <QLabel>
#include <QString>

class QFont;

namespace glimmerpad {

// A status fitted to at most `maxLines` lines of `width` pixels in `font`,
// the lines joined by "\n". A status that ends in where something was saved
// ("<done> 저장 위치: <path>", see withSavedAt) keeps that place in sight,
// shortened in the middle so that both the start of the path and the name of
// the file or folder show; what was done takes the lines before it (on one
// line, the room the place leaves). Any other status wraps, its last line
// ending in "…" when the text goes on. A width of 0 or less gives the status
// as it is.
QString fittedStatus(const QString& status, const QFont& font, int width, int maxLines);

// A label that shows a status fitted to its width in at most `maxLines`
// lines (fittedStatus), fitted again whenever its width changes, with the
// whole text in its tool tip and accessible description. It never asks for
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

}  // namespace glimmerpad
