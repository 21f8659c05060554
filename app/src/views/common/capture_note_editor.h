#pragma once

#include <QFont>
#include <QString>
#include <QTextOption>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;

namespace glimmerpad {

class CaptureNoteTextView;

// The one note editor: a CaptureNoteTextView that grows with its text
// between a host-chosen minimum and kMaximumHeight (then it scrolls), shows
// a placeholder while empty, reports each committed text through onChange
// and takes the focus on a rising edge of setWantsFocus(). The host keeps it
// for as long as it shows the same item and pushes the model's text with
// setText() on every change. GUI thread only.
class CaptureNoteEditor : public QWidget {
    Q_OBJECT

public:
    static constexpr int kDefaultMinimumHeight = 36;
    static constexpr int kMaximumHeight = 220;

    explicit CaptureNoteEditor(QWidget* parent = nullptr);
    ~CaptureNoteEditor() override;

    // The model's text (applied only when safe, see
    // CaptureNoteTextView::applyExternalText).
    void setText(const QString& text);
    // The accessible name of the text view.
    void setLabel(const QString& label);
    // A false→true change queues one focus request; turning false before it
    // runs cancels it.
    void setWantsFocus(bool wants);
    bool wantsFocus() const { return requestedFocus_; }
    void setMinimumEditorHeight(int height);
    // Called after the text view took the keyboard focus (queued, and only
    // when it still has it).
    void setOnFocus(std::function<void()> action);
    // Called with the whole text after each committed change.
    void setOnChange(std::function<void(const QString&)> action);

    CaptureNoteTextView* textView() const { return view_; }
    QLabel* longNoteNotice() const { return longNoteNotice_; }

    // min(max(minimum, ceil(laid-out height) + 8), kMaximumHeight) for the
    // width; -1 for a width of 0 or less.
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Fixes the height to heightForWidth() of the current width (layouts
    // inside scroll areas do not ask for it reliably).
    void fitHeight();
    // min(max(minimum, ceil(laidOut) + 8), kMaximumHeight).
    int clampedHeight(qreal laidOut) const;
    // The height of the text's lines at `width`, counted until past
    // kMaximumHeight (see heightForWidth).
    qreal laidOutHeight(int width) const;

    CaptureNoteTextView* view_;
    // Says that a long note is shown for reading only.
    QLabel* longNoteNotice_;
    // The text last measured apart from the view (at a width other than the
    // one it wraps at) and the height it gave: only a new font, wrap mode,
    // width or text is laid out again (a change of the composition alone
    // leaves the text as it was).
    struct Measured {
        std::optional<QFont> font;
        QTextOption::WrapMode wrap = QTextOption::WrapAtWordBoundaryOrAnywhere;
        // The lines of the font that kMaximumHeight holds, and two.
        int lines = 0;
        int width = -1;
        QString text;
        std::optional<double> height;
    };
    mutable Measured measured_;
    int minimumHeight_ = kDefaultMinimumHeight;
    bool requestedFocus_ = false;
};

}  // namespace glimmerpad
