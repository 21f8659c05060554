#include "views/common/capture_note_text_view.h"

#include "util/line_breaks.h"
#include "views/common/input_method_watcher.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <algorithm>

namespace glimmerpad {

namespace {

// The last grapheme boundary at or before `position`: a caret never sits in
// a surrogate pair or between a base and its combining marks.
int graphemeBoundaryAtOrBefore(const QString& text, int position)
{
    if (position >= text.size())
        return static_cast<int>(text.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(position);
    if (finder.isAtBoundary())
        return position;
    const qsizetype previous = finder.toPreviousBoundary();
    return previous < 0 ? 0 : static_cast<int>(previous);
}

// The places inside each grapheme cluster of `text` longer than `longest`
// units, every `every` units (never inside a surrogate pair), ascending: a
// cluster no layout can break, cut for the display into pieces about a
// line long.
std::vector<qsizetype> cutsInLongClusters(const QString& text, qsizetype longest, qsizetype every)
{
    std::vector<qsizetype> cuts;
    qsizetype paragraph = 0;
    for (const QStringView line : QStringView(text).tokenize(u'\n')) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
        qsizetype previous = 0;
        for (qsizetype at = finder.toNextBoundary(); at >= 0; at = finder.toNextBoundary()) {
            if (at - previous > longest) {
                for (qsizetype cut = previous + every; cut < at; cut += every) {
                    const qsizetype whole = line[cut].isLowSurrogate() ? cut - 1 : cut;
                    if (cuts.empty() || paragraph + whole > cuts.back())
                        cuts.push_back(paragraph + whole);
                }
            }
            previous = at;
        }
        paragraph += line.size() + 1;
    }
    return cuts;
}

// `text` with a line feed put into each paragraph at each of `forced` (see
// cutsInLongClusters) and every `piece` units at most: after the last space
// of the piece's last quarter, else before the last character that starts
// a cluster (no surrogate pair, mark or joined sequence is cut, unless a
// piece holds nothing else). `cuts` gets the positions of the line feeds
// put in, in the result.
QString cutIntoPieces(const QString& text, qsizetype piece, const std::vector<qsizetype>& forced,
                      std::vector<int>& cuts)
{
    cuts.clear();
    QString shown;
    shown.reserve(text.size() + text.size() / piece + qsizetype(forced.size()) + 1);
    const auto startsCluster = [&](qsizetype at) {
        const QChar c = text.at(at);
        return !c.isLowSurrogate() && !c.isMark() && c.unicode() != 0x200D && text.at(at - 1).unicode() != 0x200D;
    };
    auto next = forced.begin();
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), start);
        const qsizetype paragraphEnd = lineEnd < 0 ? text.size() : lineEnd;
        for (;;) {
            while (next != forced.end() && *next <= start)
                ++next;
            qsizetype cut = -1;
            if (next != forced.end() && *next < paragraphEnd && *next <= start + piece) {
                cut = *next;
            } else if (paragraphEnd - start <= piece) {
                break;
            }
            for (qsizetype at = start + piece; at > start + piece * 3 / 4 && cut < 0; --at) {
                if (text.at(at - 1) == QLatin1Char(' ') && text.at(at) != QLatin1Char(' '))
                    cut = at;
            }
            for (qsizetype at = start + piece; at > start + piece / 2 && cut < 0; --at) {
                if (startsCluster(at))
                    cut = at;
            }
            if (cut < 0)
                cut = start + piece - (text.at(start + piece).isLowSurrogate() ? 1 : 0);
            shown += QStringView(text).sliced(start, cut - start);
            cuts.push_back(static_cast<int>(shown.size()));
            shown += QLatin1Char('\n');
            start = cut;
        }
        shown += QStringView(text).sliced(start, paragraphEnd - start);
        if (lineEnd < 0)
            break;
        shown += QLatin1Char('\n');
        start = lineEnd + 1;
    }
    return shown;
}

}  // namespace

bool CaptureNoteTextView::holdsLongRun(QStringView text)
{
    // Judged by where the layout may break a line, not by what looks like a
    // space: no line breaks at a no-break space or a word joiner, nor
    // between two Hangul syllables.
    return quillstone::holdsUnbreakableRun(text, kLongestUnbrokenRun);
}

bool CaptureNoteTextView::holdsLongCluster(QStringView text)
{
    return quillstone::holdsLongCluster(text, kLongestUnbrokenRun);
}

bool CaptureNoteTextView::holdsLongParagraph(QStringView text)
{
    if (text.size() <= kLongestEditableParagraph)
        return false;
    for (const QStringView paragraph : text.tokenize(u'\n')) {
        if (paragraph.size() > kLongestEditableParagraph)
            return true;
    }
    return false;
}

CaptureNoteTextView::CaptureNoteTextView(QWidget* parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("captureNoteTextView"));
    setFrameShape(QFrame::NoFrame);
    setBackgroundVisible(false);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QFont body = font();
    body.setPixelSize(13);
    setFont(body);
    document()->setDocumentMargin(0);
    setViewportMargins(0, 3, 0, 3);
    setPlaceholderText(QStringLiteral("이 화면에 대해 메모하세요…"));
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!applying_)
            publishIfCommitted();
    });
    // Both run before the document's layout learns of the change.
    connect(document(), &QTextDocument::contentsChange, this, &CaptureNoteTextView::wrapAnywhereAroundLongRuns);
    connect(document(), &QTextDocument::contentsChange, this, &CaptureNoteTextView::keepLongParagraphsLaidOut);
}

void CaptureNoteTextView::wrapAnywhereAroundLongRuns(int position, int removed, int added)
{
    // A line that wraps at word boundaries looks ahead for the next one: in
    // a run without any, every line reads the rest of the run, and a run of
    // a megabyte takes minutes to lay out. A note with a paragraph holding
    // such a run wraps anywhere instead (lines break at the run's characters,
    // as they would in it anyway); its text stays as it is.
    enum : int { brokenOften = 0, longRun = 1 };
    const QTextDocument* text = document();
    const QTextBlock last = text->findBlock(position + added);
    bool flipped = false;
    for (QTextBlock block = text->findBlock(position); block.isValid(); block = block.next()) {
        const int state = holdsLongRun(block.text()) ? longRun : brokenOften;
        if (block.userState() != state) {
            flipped = flipped || block.userState() == longRun || state == longRun;
            block.setUserState(state);
        }
        if (block == last)
            break;
    }
    // A text put in whole came with its wrapping chosen (applyExternalText).
    if (applying_)
        return;
    const bool anywhere = wordWrapMode() == QTextOption::WrapAnywhere;
    // A paragraph that held a long run may have gone with the removed text.
    if (!flipped && !(anywhere && removed > 0))
        return;
    bool wanted = false;
    for (QTextBlock block = text->begin(); block.isValid() && !wanted; block = block.next())
        wanted = block.userState() == longRun;
    if (wanted != anywhere)
        setWordWrapMode(wanted ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
}

void CaptureNoteTextView::keepLongParagraphsLaidOut(int position, int /*removed*/, int added)
{
    // A paragraph's layout forgets its shaped text once laid out, and each
    // paint shapes it again from its start: for a paragraph of a megabyte,
    // every blink of the caret would cost most of a second. A long one keeps
    // what it shaped (as much memory as one paint takes anyway); a short one
    // is laid out as before.
    const QTextDocument* text = document();
    const QTextBlock last = text->findBlock(position + added);
    for (QTextBlock block = text->findBlock(position); block.isValid(); block = block.next()) {
        if (block.length() > kLongParagraph && !block.layout()->cacheEnabled())
            block.layout()->setCacheEnabled(true);
        if (block == last)
            break;
    }
}

bool CaptureNoteTextView::isComposing() const
{
    return !preedit_.isEmpty() || InputMethodWatcher::receiverIsComposing(this);
}

void CaptureNoteTextView::publishIfCommitted()
{
    // A long note's view shows the note with cuts and takes no keys: what it
    // holds is never the note.
    if (isComposing() || showsLongNote())
        return;
    const QString text = noteText();
    if (text == lastPublished_)
        return;
    lastPublished_ = text;
    if (onCommittedChange)
        onCommittedChange(text);
}

void CaptureNoteTextView::applyExternalText(const QString& text)
{
    if (isComposing())
        return;
    if (showsLongNote() ? longNote_ == text : noteText() == text)
        return;
    const int remembered = textCursor().position();
    lastPublished_ = text;
    // A cluster no line breaks in comes with a run no line breaks in: only
    // then is the note looked at for one.
    bool longRun = holdsLongRun(text);
    unlayoutable_ = longRun && holdsLongCluster(text);
    longParagraph_ = !unlayoutable_ && text.size() <= kLongestEditableNote && holdsLongParagraph(text);
    const bool longNote = text.size() > kLongestEditableNote || unlayoutable_ || longParagraph_;
    QString shown;
    if (longNote) {
        const std::vector<qsizetype> inClusters =
            unlayoutable_ ? cutsInLongClusters(text, kLongestUnbrokenRun, kLongClusterPiece) : std::vector<qsizetype>{};
        shown = cutIntoPieces(text, kLongNotePiece, inClusters, displayCuts_);
        longNote_ = text;
        // The cuts only shorten runs.
        longRun = longRun && holdsLongRun(shown);
    } else {
        shown = text;
        longNote_ = QString();
        displayCuts_.clear();
    }
    QPlainTextEdit::setReadOnly(hostReadOnly_ || longNote);
    applying_ = true;
    // The wrapping the new text needs is chosen before it goes in: chosen
    // after, the text would be laid out twice.
    const QTextOption::WrapMode wrap = longRun ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;
    if (wordWrapMode() != wrap) {
        // The text it replaces goes first: a new wrap mode lays out all of
        // the text in the view again, and a run of a megabyte that wrapped
        // anywhere takes minutes wrapped at words.
        clear();
        setWordWrapMode(wrap);
    }
    setPlainText(shown);
    applying_ = false;
    QTextCursor caret = textCursor();
    caret.setPosition(graphemeBoundaryAtOrBefore(shown, std::min(remembered, static_cast<int>(shown.size()))));
    setTextCursor(caret);
}

QString CaptureNoteTextView::noteText() const
{
    QString text = document()->toRawText();
    for (QChar& c : text) {
        switch (c.unicode()) {
        case 0xfdd0:  // the start and end of a frame
        case 0xfdd1:
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator:
            c = QLatin1Char('\n');
            break;
        default:
            break;
        }
    }
    return text;
}

void CaptureNoteTextView::setHostReadOnly(bool readOnly)
{
    hostReadOnly_ = readOnly;
    QPlainTextEdit::setReadOnly(readOnly || showsLongNote());
}

int CaptureNoteTextView::notePosition(int displayPosition) const
{
    const auto before = std::lower_bound(displayCuts_.begin(), displayCuts_.end(), displayPosition);
    return displayPosition - static_cast<int>(before - displayCuts_.begin());
}

QMimeData* CaptureNoteTextView::createMimeDataFromSelection() const
{
    if (!showsLongNote())
        return QPlainTextEdit::createMimeDataFromSelection();
    const QTextCursor selection = textCursor();
    const int from = notePosition(selection.selectionStart());
    const int to = notePosition(selection.selectionEnd());
    auto* data = new QMimeData;
    data->setText(longNote_.mid(from, to - from));
    return data;
}

void CaptureNoteTextView::insertFromMimeData(const QMimeData* source)
{
    if (isReadOnly() || isComposing() || !source || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    const QTextCursor caret = textCursor();
    const int replaced = caret.selectionEnd() - caret.selectionStart();
    QString pasted = source->text();
    pasted.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const qsizetype length = qsizetype(document()->characterCount()) - 1 - replaced + pasted.size();
    if (length <= kLongestEditableNote && !makesLongParagraph(pasted) && !makesLongCluster(pasted)) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    // Laid out as it comes in, a paste of megabytes (or of a cluster of
    // thousands of units) holds the window for seconds and each key after it
    // as long: it goes into the note as a whole, shown for reading as such a
    // note is when opened.
    QString note = noteText();
    note.replace(caret.selectionStart(), replaced, pasted);
    emit tooLongToEdit(note);
    if (!showsLongNote() || longNote_ != note)
        applyExternalText(note);
    lastPublished_ = note;
    if (onCommittedChange)
        onCommittedChange(note);
}

bool CaptureNoteTextView::makesLongCluster(const QString& pasted) const
{
    // A cluster longer than kLongestUnbrokenRun that takes in any of the
    // paste holds one of that length within as much on either side of it.
    const QTextCursor caret = textCursor();
    const QTextBlock first = document()->findBlock(caret.selectionStart());
    const QTextBlock last = document()->findBlock(caret.selectionEnd());
    const QString before = first.text().left(caret.selectionStart() - first.position()).right(kLongestUnbrokenRun + 1);
    const QString after = last.text().mid(caret.selectionEnd() - last.position()).left(kLongestUnbrokenRun + 1);
    return holdsLongCluster(before + pasted + after);
}

bool CaptureNoteTextView::makesLongParagraph(const QString& pasted) const
{
    const QTextCursor caret = textCursor();
    const QTextBlock first = document()->findBlock(caret.selectionStart());
    const QTextBlock last = document()->findBlock(caret.selectionEnd());
    const qsizetype before = caret.selectionStart() - first.position();
    const qsizetype after = last.position() + last.length() - 1 - caret.selectionEnd();
    const qsizetype firstBreak = pasted.indexOf(QLatin1Char('\n'));
    if (firstBreak < 0)
        return before + pasted.size() + after > kLongestEditableParagraph;
    const qsizetype lastBreak = pasted.lastIndexOf(QLatin1Char('\n'));
    return before + firstBreak > kLongestEditableParagraph ||
           pasted.size() - lastBreak - 1 + after > kLongestEditableParagraph ||
           holdsLongParagraph(QStringView(pasted).sliced(firstBreak, lastBreak - firstBreak));
}

bool CaptureNoteTextView::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && key->modifiers().testFlag(Qt::ControlModifier)) {
            event->ignore();
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

void CaptureNoteTextView::inputMethodEvent(QInputMethodEvent* event)
{
    // A text control that can still select takes an input method's commit
    // even when read-only: nothing goes into a text that cannot be kept.
    if (isReadOnly()) {
        event->ignore();
        return;
    }
    preedit_ = event->preeditString();
    QPlainTextEdit::inputMethodEvent(event);
    if (preedit_.isEmpty())
        publishIfCommitted();
}

void CaptureNoteTextView::commitComposition()
{
    if (isComposing()) {
        if (QGuiApplication::inputMethod())
            QGuiApplication::inputMethod()->commit();
        if (isComposing()) {
            const QString pending = preedit_.isEmpty() ? InputMethodWatcher::instance()->preedit(this) : preedit_;
            QInputMethodEvent commit;
            commit.setCommitString(pending);
            QCoreApplication::sendEvent(this, &commit);
            preedit_.clear();
            if (QGuiApplication::inputMethod())
                QGuiApplication::inputMethod()->reset();
        }
    }
    publishIfCommitted();
}

bool CaptureNoteTextView::commitFocusedComposition()
{
    auto* view = qobject_cast<CaptureNoteTextView*>(QApplication::focusWidget());
    if (!view || !view->isComposing())
        return false;
    view->commitComposition();
    return true;
}

void CaptureNoteTextView::focusInEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusInEvent(event);
    QTimer::singleShot(0, this, [self = QPointer<CaptureNoteTextView>(this)] {
        if (self && self->hasFocus() && self->onFocus)
            self->onFocus();
    });
}

void CaptureNoteTextView::focusOutEvent(QFocusEvent* event)
{
    commitComposition();
    QPlainTextEdit::focusOutEvent(event);
}

}  // namespace glimmerpad
