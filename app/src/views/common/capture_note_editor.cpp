#include "views/common/capture_note_editor.h"

#include "views/common/capture_note_text_view.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace glimmerpad {

namespace {

// The document's text up to `budget` characters (line feeds between its
// blocks), read block by block so that a long note is never copied whole.
QString leadingText(const QTextDocument& document, qsizetype budget)
{
    QString text;
    for (QTextBlock block = document.begin(); block.isValid() && text.size() < budget; block = block.next()) {
        if (block != document.begin())
            text += QLatin1Char('\n');
        text += block.text().left(budget - text.size());
    }
    return text;
}

}  // namespace

CaptureNoteEditor::CaptureNoteEditor(QWidget* parent)
    : QWidget(parent), view_(new CaptureNoteTextView(this)), measure_(new QTextDocument(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    setFocusProxy(view_);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    measure_->setDocumentMargin(0);
    measure_->setDefaultFont(view_->font());
    connect(view_, &CaptureNoteTextView::textChanged, this, &CaptureNoteEditor::fitHeight);
    fitHeight();
}

void CaptureNoteEditor::fitHeight()
{
    const int height = heightForWidth(width() > 0 ? width() : 300);
    if (height > 0 && height != this->height())
        setFixedHeight(height);
}

void CaptureNoteEditor::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitHeight();
}

CaptureNoteEditor::~CaptureNoteEditor() = default;

void CaptureNoteEditor::setText(const QString& text) { view_->applyExternalText(text); }

void CaptureNoteEditor::setLabel(const QString& label) { view_->setAccessibleName(label); }

void CaptureNoteEditor::setOnFocus(std::function<void()> action) { view_->onFocus = std::move(action); }

void CaptureNoteEditor::setOnChange(std::function<void(const QString&)> action)
{
    view_->onCommittedChange = std::move(action);
}

void CaptureNoteEditor::setMinimumEditorHeight(int height)
{
    minimumHeight_ = height;
    fitHeight();
}

void CaptureNoteEditor::setWantsFocus(bool wants)
{
    const bool rising = wants && !requestedFocus_;
    requestedFocus_ = wants;
    if (!rising)
        return;
    QTimer::singleShot(0, this, [self = QPointer<CaptureNoteEditor>(this)] {
        if (!self || !self->requestedFocus_ || !self->window() || !self->isVisible())
            return;
        // Opened for typing: what is typed goes after the note's text.
        self->view_->moveCursor(QTextCursor::End);
        self->view_->setFocus(Qt::OtherFocusReason);
    });
}

int CaptureNoteEditor::heightForWidth(int width) const
{
    if (width <= 0)
        return -1;
    const QFont font = view_->font();
    if (measured_.font != font) {
        measure_->setDefaultFont(font);
        measured_.font = font;
        measured_.lines = kMaximumHeight / std::max(1, QFontMetrics(font).height()) + 2;
        measured_.height.reset();
    }
    // Each of a new width and a new text lays the document out again: the
    // width is set first, so that a text and a width together cost one layout.
    if (measured_.width != width) {
        measure_->setTextWidth(width);
        measured_.width = width;
        measured_.height.reset();
    }
    // The editor is never taller than kMaximumHeight: only the start of the
    // text that so many lines can hold is measured, whatever its length.
    QString text = leadingText(*view_->document(), qsizetype(width) * 2 * measured_.lines);
    if (text != measured_.text) {
        measure_->setPlainText(text);
        measured_.text = std::move(text);
        measured_.height.reset();
    }
    if (!measured_.height)
        measured_.height = measure_->documentLayout()->documentSize().height();
    const int wanted = static_cast<int>(std::ceil(*measured_.height)) + 8;
    return std::min(std::max(minimumHeight_, wanted), kMaximumHeight);
}

QSize CaptureNoteEditor::sizeHint() const
{
    const int width = this->width() > 0 ? this->width() : 300;
    return {width, heightForWidth(width)};
}

QSize CaptureNoteEditor::minimumSizeHint() const { return {40, std::min(minimumHeight_, kMaximumHeight)}; }

}  // namespace glimmerpad
