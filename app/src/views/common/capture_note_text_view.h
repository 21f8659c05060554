#pragma once

#include <QPlainTextEdit>
#include <functional>
#include <vector>

namespace glimmerpad {

// The plain-text field of a note. It hands its text on only when the text is
// committed: never while an input method still composes, and each distinct
// committed text once. A text pushed in from the model never breaks a
// composition and is never reported back. GUI thread only.
class CaptureNoteTextView : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit CaptureNoteTextView(QWidget* parent = nullptr);

    std::function<void(const QString&)> onCommittedChange;
    std::function<void()> onFocus;

    // Puts a model text into the view when that is safe: nothing while
    // composing or when the text is equal (the selection stays); otherwise
    // the whole text is replaced, remembered as published, and the caret
    // goes to the grapheme boundary at or before min(old position, length).
    // A text longer than kLongestEditableNote, with a paragraph longer than
    // kLongestEditableParagraph, or holding a grapheme cluster no line can be
    // broken in (see holdsLongCluster), is shown for reading only (see
    // showsLongNote).
    void applyExternalText(const QString& text);

    // The text as the note holds it: line breaks as "\n", and no-break
    // spaces kept (toPlainText() turns them into plain spaces, which would
    // change a note the person only typed at the end of).
    QString noteText() const;

    // The most UTF-16 units of a note that can be edited here. Past it, a
    // paragraph of the note would take the layout seconds at each key: the
    // note is shown read-only, its long paragraphs cut into pieces of at most
    // kLongNotePiece units for the display alone. Nothing is ever handed on
    // from such a view, so the note stays exactly as stored; a copy of a
    // selection gives the note's own text, without the display's cuts.
    static constexpr qsizetype kLongestEditableNote = 1'000'000;
    // The most UTF-16 units of one paragraph that can be edited here: the
    // layout lays out a paragraph whole at each key typed in it, Thai or
    // Japanese at about 1.5 us a unit, and a key stays within some 30 ms of
    // the processor. A note with a longer paragraph is shown as a note past
    // kLongestEditableNote is.
    static constexpr qsizetype kLongestEditableParagraph = 20'000;
    static constexpr qsizetype kLongNotePiece = 4096;
    // The display pieces of a cluster longer than a line: about a line of
    // full-width jamo or of joined emoji at the panel's width.
    static constexpr qsizetype kLongClusterPiece = 24;
    bool showsLongNote() const { return !longNote_.isNull(); }
    // A note shown for reading because a grapheme cluster of it is longer
    // than kLongestUnbrokenRun: one line no wrapping can break, which the
    // layout shapes whole at each paint (seconds for a cluster of a
    // megabyte). Its display pieces are cut inside such a cluster.
    bool showsUnlayoutableNote() const { return unlayoutable_; }
    // A note shown for reading because a paragraph of it is longer than
    // kLongestEditableParagraph (and the note no longer than
    // kLongestEditableNote, and without such a cluster).
    bool showsLongParagraphNote() const { return longParagraph_; }
    // Whether a paragraph of `text` is longer than kLongestEditableParagraph.
    static bool holdsLongParagraph(QStringView text);
    // Whether a note holds such a cluster.
    static bool holdsLongCluster(QStringView text);

    // The host's read-only state (a library open for reading). A long note
    // stays read-only whatever it is.
    void setHostReadOnly(bool readOnly);

    // A composition is in progress (the last input-method event left a
    // preedit, as this view or the application's watcher saw it).
    bool isComposing() const;
    // Commits the composition: asks the platform input method first; when
    // that leaves the preedit (no platform input method) the tracked preedit
    // is committed locally and the input method reset. Then publishes.
    void commitComposition();
    const QString& lastPublished() const { return lastPublished_; }

    // The model's composition seam: commits the composition of the focused
    // note view, if the focus is in one. Returns whether it did.
    static bool commitFocusedComposition();

signals:
    // A paste or drop took the note past kLongestEditableNote, one of its
    // paragraphs past kLongestEditableParagraph, or put a cluster too long
    // to lay out in it: `note` is the note with it, which
    // the host shows as such a note is opened. It is handed on as any
    // committed change is.
    void tooLongToEdit(const QString& note);

protected:
    // Leaves Ctrl+Return and Ctrl+Enter to the window's shortcuts.
    bool event(QEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // The longest paragraph, in UTF-16 units, laid out as a short one is.
    static constexpr int kLongParagraph = 4096;
    // The longest run without a place to break a line, in UTF-16 units, that
    // lines wrap at word boundaries around.
    static constexpr int kLongestUnbrokenRun = 1024;

    // A run of more than kLongestUnbrokenRun units without a place where a
    // line may break (quillstone::holdsUnbreakableRun).
    static bool holdsLongRun(QStringView text);
    void publishIfCommitted();
    // Whether `pasted` in place of the selection makes a cluster too long to
    // lay out (see showsUnlayoutableNote).
    bool makesLongCluster(const QString& pasted) const;
    // Whether `pasted` in place of the selection makes a paragraph longer
    // than kLongestEditableParagraph.
    bool makesLongParagraph(const QString& pasted) const;
    void keepLongParagraphsLaidOut(int position, int removed, int added);
    void wrapAnywhereAroundLongRuns(int position, int removed, int added);

    // The note shown read-only for its length (null otherwise), and the
    // display positions of the line feeds the display put into it, ascending.
    QString longNote_;
    bool unlayoutable_ = false;
    bool longParagraph_ = false;
    std::vector<int> displayCuts_;
    bool hostReadOnly_ = false;
    // The note's position of a display position.
    int notePosition(int displayPosition) const;

    QString lastPublished_;
    QString preedit_;
    bool applying_ = false;
};

}  // namespace glimmerpad
