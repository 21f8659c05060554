#pragma once

#include <QPlainTextEdit>
#include <functional>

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
    void applyExternalText(const QString& text);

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

protected:
    // Leaves Ctrl+Return and Ctrl+Enter to the window's shortcuts.
    bool event(QEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // The longest paragraph, in UTF-16 units, laid out as a short one is.
    static constexpr int kLongParagraph = 4096;
    // The longest run without a space, in UTF-16 units, that lines wrap at
    // word boundaries around.
    static constexpr int kLongestUnbrokenRun = 1024;

    // A run of more than kLongestUnbrokenRun units without a space.
    static bool holdsLongRun(QStringView text);
    void publishIfCommitted();
    void keepLongParagraphsLaidOut(int position, int removed, int added);
    void wrapAnywhereAroundLongRuns(int position, int removed, int added);

    QString lastPublished_;
    QString preedit_;
    bool applying_ = false;
};

}  // namespace glimmerpad
