#include "views/common/capture_note_editor.h"

#include "views/common/capture_note_text_view.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace glimmerpad {

namespace {

const QString kTooLongNotice =
    QStringLiteral("메모가 100만 자를 넘어 여기서는 읽기만 할 수 있습니다. 메모는 그대로 보관됩니다.");
const QString kLongParagraphNotice =
    QStringLiteral("메모의 한 문단이 2만 자를 넘어 여기서는 읽기만 할 수 있습니다. 메모는 그대로 보관됩니다.");
const QString kUnlayoutableNotice = QStringLiteral("메모에 줄을 나눌 수 없을 만큼 길게 이어진 글자가 있어 여기서는 "
                                                   "읽기만 할 수 있습니다. 메모는 그대로 보관됩니다.");

// The document's text as its view shows it (with the input method's
// composition in place) up to `budget` characters, line feeds between its
// blocks, read block by block so that a long note is never copied whole.
QString leadingText(const QTextDocument& document, qsizetype budget)
{
    QString text;
    for (QTextBlock block = document.begin(); block.isValid() && text.size() < budget; block = block.next()) {
        if (block != document.begin())
            text += QLatin1Char('\n');
        QString shown = block.text();
        if (const QTextLayout* layout = block.layout(); layout && !layout->preeditAreaText().isEmpty())
            shown.insert(layout->preeditAreaPosition(), layout->preeditAreaText());
        text += QStringView(shown).left(budget - text.size());
    }
    return text;
}

// The height of the document's blocks laid out from its start, stopping at
// the first block that ends past `limit`. Its layout keeps what it laid out,
// so a block its view laid out already costs nothing.
qreal leadingHeight(const QTextDocument& document, qreal limit)
{
    const QAbstractTextDocumentLayout* layout = document.documentLayout();
    qreal height = 0;
    for (QTextBlock block = document.begin(); block.isValid() && height <= limit; block = block.next())
        height += layout->blockBoundingRect(block).height();
    return height;
}

// The height of `text` with its lines wrapped at `width` as the view wraps a
// block of its own (leading included, no margins), stopping at the first
// paragraph that ends past `limit`.
qreal wrappedHeight(const QString& text, const QFont& font, const QTextOption& option, qreal width, qreal limit)
{
    qreal height = 0;
    for (qsizetype start = 0; height <= limit;) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        QTextLayout layout(text.mid(start, end < 0 ? -1 : end - start), font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(width);
            height += line.height();
            if (line.leading() < 0)
                height += std::ceil(line.leading());
        }
        layout.endLayout();
        if (end < 0)
            break;
        start = end + 1;
    }
    return height;
}

}  // namespace

CaptureNoteEditor::CaptureNoteEditor(QWidget* parent)
    : QWidget(parent), view_(new CaptureNoteTextView(this)),
      longNoteNotice_(new QLabel(kTooLongNotice, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    longNoteNotice_->setObjectName(QStringLiteral("longNoteNotice"));
    longNoteNotice_->setTextFormat(Qt::PlainText);
    longNoteNotice_->setWordWrap(true);
    longNoteNotice_->hide();
    layout->addWidget(longNoteNotice_);
    layout->addWidget(view_);
    setFocusProxy(view_);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(view_, &CaptureNoteTextView::textChanged, this, &CaptureNoteEditor::fitHeight);
    connect(view_, &CaptureNoteTextView::tooLongToEdit, this, &CaptureNoteEditor::setText);
    fitHeight();
}

void CaptureNoteEditor::fitHeight()
{
    const int width = this->width() > 0 ? this->width() : 300;
    const qreal laidOut = laidOutHeight(width);
    const int height = clampedHeight(laidOut);
    // Below the greatest height all the text is in sight. A scroll bar there
    // would only show for the moment before the editor grows by a line, and
    // meanwhile narrow the text and wrap all of it again, twice. A text past
    // it keeps its bar (see setText).
    const Qt::ScrollBarPolicy policy = height < kMaximumHeight ? Qt::ScrollBarAlwaysOff
                                       : laidOut > kMaximumHeight ? Qt::ScrollBarAlwaysOn
                                                                  : Qt::ScrollBarAsNeeded;
    if (view_->verticalScrollBarPolicy() != policy)
        view_->setVerticalScrollBarPolicy(policy);
    if (height != this->height())
        setFixedHeight(height);
}

int CaptureNoteEditor::clampedHeight(qreal laidOut) const
{
    const int wanted = static_cast<int>(std::ceil(laidOut)) + 8;
    return std::min(std::max(minimumHeight_, wanted), kMaximumHeight);
}

void CaptureNoteEditor::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitHeight();
}

CaptureNoteEditor::~CaptureNoteEditor() = default;

void CaptureNoteEditor::setText(const QString& text)
{
    // A text that goes past the greatest height gets its scroll bar before
    // it goes in: added after, the bar would narrow the view, and all of a
    // long text would be laid out a second time.
    if (view_->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOn && !view_->isComposing()) {
        const int width = this->width() > 0 ? this->width() : 300;
        const QFont font = view_->font();
        const int lines = kMaximumHeight / std::max(1, QFontMetrics(font).height()) + 2;
        const QString leading = text.left(qsizetype(width) * 2 * lines);
        if (wrappedHeight(leading, font, view_->document()->defaultTextOption(), width, kMaximumHeight) > kMaximumHeight)
            view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
    view_->applyExternalText(text);
    if (view_->showsLongNote())
        longNoteNotice_->setText(view_->showsUnlayoutableNote()    ? kUnlayoutableNotice
                                 : view_->showsLongParagraphNote() ? kLongParagraphNotice
                                                                   : kTooLongNotice);
    if (longNoteNotice_->isHidden() == view_->showsLongNote())
        longNoteNotice_->setVisible(view_->showsLongNote());
}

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
    return clampedHeight(laidOutHeight(width));
}

qreal CaptureNoteEditor::laidOutHeight(int width) const
{
    // At the editor's own width, which its view fills, the view's layout
    // answers: the block being typed in was laid out by the view already, and
    // a block it has not laid out yet is laid out as its paint would, so a
    // keystroke costs no second layout. While the scroll bar shows, the lines
    // are that much narrower than the editor: the text is then about as tall
    // as the greatest height or taller, and keeps its bar.
    if (width == this->width() && width == view_->width())
        return leadingHeight(*view_->document(), kMaximumHeight);

    // Any other width: the start of the text is laid out apart, as the view
    // would lay it out. The editor is never taller than kMaximumHeight, so
    // only the start of the text that so many lines can hold is read.
    const QFont font = view_->font();
    const QTextOption option = view_->document()->defaultTextOption();
    if (measured_.font != font || measured_.wrap != option.wrapMode()) {
        measured_.font = font;
        measured_.wrap = option.wrapMode();
        measured_.lines = kMaximumHeight / std::max(1, QFontMetrics(font).height()) + 2;
        measured_.height.reset();
    }
    if (measured_.width != width) {
        measured_.width = width;
        measured_.height.reset();
    }
    QString text = leadingText(*view_->document(), qsizetype(width) * 2 * measured_.lines);
    if (text != measured_.text) {
        measured_.text = std::move(text);
        measured_.height.reset();
    }
    if (!measured_.height)
        measured_.height = wrappedHeight(measured_.text, font, option, width, kMaximumHeight);
    return *measured_.height;
}

QSize CaptureNoteEditor::sizeHint() const
{
    const int width = this->width() > 0 ? this->width() : 300;
    return {width, heightForWidth(width)};
}

QSize CaptureNoteEditor::minimumSizeHint() const { return {40, std::min(minimumHeight_, kMaximumHeight)}; }

}  // namespace glimmerpad
