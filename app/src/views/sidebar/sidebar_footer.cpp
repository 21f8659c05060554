#include "views/sidebar/sidebar_footer.h"

#include "model/settings/capture_preferences.h"
#include "model/notebook/linear_destination.h"
#include "model/notebook/notebook_model.h"
#include "views/common/banded_push_button.h"
#include "views/common/plain_text.h"
#include "views/common/saving_controls.h"
#include "views/common/status_text.h"
#include "views/common/theme_icon.h"
#include "views/sidebar/quick_note_view.h"
#include "views/sidebar/sidebar_primary_button.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace glimmerpad {

namespace {

// The lines of a status that does not say where something was saved
// (showStatus), and the status line's least height: two such lines.
constexpr int kStatusLines = 2;
constexpr int kStatusRowHeight = 36;
// The lines of an error beyond which a name it quotes gives way (showError).
constexpr int kErrorLines = 4;

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(alpha);
    return color;
}

QPushButton* linkButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    QFont small = button->font();
    small.setPixelSize(12);
    button->setFont(small);
    return button;
}

// Clicks `button` when it is enabled and visible (a second key of a button).
void addShortcut(QWidget* owner, const QKeySequence& keys, QPushButton* button)
{
    auto* shortcut = new QShortcut(keys, owner);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, button, [button] {
        if (button->isEnabled() && button->isVisible())
            button->click();
    });
}

}  // namespace

SidebarFooter::SidebarFooter(QuickNoteView& view, QWidget* parent) : QWidget(parent), view_(view)
{
    setObjectName(QStringLiteral("sidebarFooter"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("footerError"));
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont small = font();
    small.setPixelSize(12);
    error_->setFont(small);
    QPalette red = error_->palette();
    red.setColor(QPalette::WindowText, QColor(0xd7, 0x26, 0x1e));
    error_->setPalette(red);
    // The panel's width bounds the error: a long one never widens the panel.
    error_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    error_->installEventFilter(this);
    column->addWidget(error_);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    capture_ = new SidebarPrimaryButton(QStringLiteral("캡처 추가"), this);
    capture_->setObjectName(QStringLiteral("captureButton"));
    capture_->setMinimumHeight(40);
    capture_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(capture_, &QPushButton::clicked, this, &SidebarFooter::capture);
    actions->addWidget(capture_, 1);
    output_ = new BandedPushButton(this);
    output_->setObjectName(QStringLiteral("outputButton"));
    output_->setMinimumHeight(40);
    output_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    output_->setStyleSheet(QStringLiteral(
        "QPushButton#outputButton { background: rgba(127,127,127,0.10); border: none; border-radius: 11px; }"
        " QPushButton#outputButton:disabled { color: palette(mid); }"));
    connect(output_, &QPushButton::clicked, this, &SidebarFooter::handOn);
    actions->addWidget(output_, 1);
    column->addLayout(actions);

    auto* links = new QHBoxLayout;
    addNote_ = linkButton(QStringLiteral("메모 추가"), this);
    addNote_->setIcon(QIcon::fromTheme(QStringLiteral("list-add")));
    connect(addNote_, &QPushButton::clicked, this, [this] { view_.addNote(); });
    links->addWidget(addNote_);
    links->addStretch(1);
    linear_ = linkButton(QStringLiteral("Linear 이슈"), this);
    connect(linear_, &QPushButton::clicked, this, [this] {
        if (!selectedDestination(view_.model())) {
            showingNotice_ = true;
            noticeProjectID_ = view_.model().selectedProjectID();
            refresh();
            return;
        }
        view_.model().beginWorkDelivery(DeliveryPresentation::sidebar);
    });
    links->addWidget(linear_);
    links->addStretch(1);
    finish_ = linkButton(QStringLiteral("닫기"), this);
    finish_->setObjectName(QStringLiteral("finishButton"));
    connect(finish_, &QPushButton::clicked, this, &SidebarFooter::finish);
    links->addWidget(finish_);
    column->addLayout(links);
    // Button shortcuts would be reset by every change of the button's text.
    addShortcut(this, QKeySequence(Qt::CTRL | Qt::Key_Return), finish_);
    addShortcut(this, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return), capture_);
    addShortcut(this, QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Enter), finish_);
    addShortcut(this, QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::KeypadModifier | Qt::Key_Enter), capture_);

    // The status line (text and "중단"), and under it, once a hand-off was
    // saved, its two buttons on a line of their own: beside them the text
    // would keep a third of the panel's width.
    auto* statusRow = new QWidget(this);
    auto* statusColumn = new QVBoxLayout(statusRow);
    statusColumn->setContentsMargins(0, 0, 0, 0);
    statusColumn->setSpacing(2);
    statusLine_ = new QWidget(statusRow);
    statusLine_->setFixedHeight(kStatusRowHeight);
    auto* status = new QHBoxLayout(statusLine_);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(8);
    status_ = new QLabel(statusLine_);
    status_->setObjectName(QStringLiteral("footerStatus"));
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->setFont(small);
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    status_->installEventFilter(this);
    status->addWidget(status_, 1);
    cancel_ = new QPushButton(QStringLiteral("중단"), statusLine_);
    connect(cancel_, &QPushButton::clicked, this, [this] { view_.model().cancelDocumentOutput(); });
    status->addWidget(cancel_);
    statusColumn->addWidget(statusLine_);
    handoffLine_ = new QWidget(statusRow);
    auto* handoff = new QHBoxLayout(handoffLine_);
    handoff->setContentsMargins(0, 0, 0, 0);
    handoff->setSpacing(8);
    handoff->addStretch(1);
    checklist_ = linkButton(QStringLiteral("저장한 MD"), handoffLine_);
    checklist_->setToolTip(QStringLiteral("마지막으로 저장한 MD 체크리스트 열기"));
    connect(checklist_, &QPushButton::clicked, this, [this] { view_.model().openChecklist(); });
    handoff->addWidget(checklist_);
    archive_ = linkButton(QStringLiteral("보관하고 새로 담기"), handoffLine_);
    connect(archive_, &QPushButton::clicked, this, [this] { view_.model().archiveDeliveredChecklist(); });
    handoff->addWidget(archive_);
    handoffLine_->hide();
    statusColumn->addWidget(handoffLine_);
    column->addWidget(statusRow);
}

void SidebarFooter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.fillRect(QRect(0, 0, width(), 1), withAlpha(palette().color(QPalette::WindowText), 0.08));
}

void SidebarFooter::refresh()
{
    NotebookModel& model = view_.model();
    if (showingNotice_ && (model.errorMessage() || model.selectedProjectID() != noticeProjectID_ ||
                           selectedDestination(model)))
        showingNotice_ = false;
    const std::optional<QString> error =
        model.errorMessage() ? model.errorMessage()
                             : (showingNotice_ ? std::optional<QString>(noLinearConnectionText()) : std::nullopt);
    shownError_ = error ? QStringLiteral("⚠ ") + *error : QString();
    error_->setAccessibleName(error.value_or(QString()));
    showError();
    error_->setVisible(error.has_value());

    const bool capturing = model.isCapturing();
    capture_->setText(capturing ? QStringLiteral("캡처 취소") : QStringLiteral("캡처 추가"));
    setThemeIcon(*capture_, capturing ? QStringLiteral("process-stop") : QStringLiteral("camera-photo"));
    const std::optional<QString> unsaved = model.savingUnavailableReason();
    capture_->setEnabled(!model.isImporting() && !model.isExporting() && (!unsaved || capturing));
    capture_->setToolTip(unsaved.value_or(QString()));
    enableForSaving(addNote_, true, unsaved);

    const CopyFeedback& feedback = model.copyFeedback();
    const bool image = view_.preferences().outputFormat() == CapturePreferences::OutputFormat::image;
    QString title;
    QString icon = QStringLiteral("edit-copy");
    switch (feedback.kind()) {
    case CopyFeedback::Kind::idle:
        title = image ? QStringLiteral("이미지 복사") : QStringLiteral("문서로 전달");
        break;
    case CopyFeedback::Kind::preparing:
        title = QStringLiteral("복사 중");
        icon = QStringLiteral("content-loading-symbolic");
        break;
    case CopyFeedback::Kind::copied:
        title = QStringLiteral("복사됨");
        icon = QStringLiteral("emblem-ok-symbolic");
        break;
    case CopyFeedback::Kind::failed:
        title = QStringLiteral("다시 복사");
        break;
    case CopyFeedback::Kind::cancelled:
        title = QStringLiteral("전체 복사");
        break;
    }
    output_->setText(title);
    setThemeIcon(*output_, icon);
    output_->setEnabled(!model.items().empty() && model.canOutput());
    // The image form copies one combined image, not the checklist.
    output_->setToolTip(image ? QStringLiteral("작업을 한 장의 이미지로 클립보드에 복사합니다.")
                              : QStringLiteral("MD 체크리스트와 개별 이미지를 저장하고 에이전트에 전달할 경로를 복사합니다."));

    // A hand-off to the tracker records its jobs in the library.
    enableForSaving(linear_, !model.items().empty() && model.canOutput() && !model.isPreparingDelivery(), unsaved);
    finish_->setText(view_.detailID() ? QStringLiteral("메모 완료") : QStringLiteral("닫기"));

    const QString text = model.statusLine();
    shownStatus_ = text;
    showStatus();
    const bool failed = feedback.kind() == CopyFeedback::Kind::failed;
    QPalette palette = status_->palette();
    palette.setColor(QPalette::WindowText, failed ? QColor(0xd7, 0x26, 0x1e)
                                                  : withAlpha(this->palette().color(QPalette::WindowText), 0.72));
    status_->setPalette(palette);
    const bool hasText = feedback.message().has_value() || model.statusMessage().has_value();
    if (hasText) {
        setLiteralToolTip(*status_, text);
    } else {
        status_->setToolTip(QStringLiteral("자동 저장"));
        status_->setAccessibleDescription(QString());
    }
    status_->setAccessibleName(hasText ? text : QStringLiteral("자동 저장"));

    const bool running = model.canCancelDocument() || model.isCancellingDocument();
    cancel_->setVisible(running);
    cancel_->setEnabled(model.canCancelDocument());
    const bool reference = !running && model.currentAgentReference().has_value();
    checklist_->setVisible(reference);
    archive_->setVisible(reference);
    handoffLine_->setVisible(reference);
    enableForSaving(archive_, true, unsaved);
}

bool SidebarFooter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == status_ && event->type() == QEvent::Resize)
        showStatus();
    if (watched == error_ && event->type() == QEvent::Resize)
        showError();
    return QWidget::eventFilter(watched, event);
}

void SidebarFooter::showStatus()
{
    // A status has room for kStatusLines lines: a longer text (a read-only
    // library's reason names its folder) gives way in the name it quotes, and
    // only failing that ends its last line in "…". A status that ends in where
    // something was saved gives that place the last line, shortened in the
    // middle so that both the start of the path and the file or folder's name
    // show, and what was done the lines it needs before it, whole (a copied
    // prompt is said to be on the clipboard): at the panel's least width
    // that is four lines, and the line grows to hold every one. A run
    // wider than the label gets places to break rather than being cut at its
    // edge. The tool tip and accessible name hold the text whole.
    const int width = status_->contentsRect().width();
    const QString fitted = fittedStatus(shownStatus_, status_->font(), width, kStatusLines);
    status_->setText(width > 0 ? wrappableText(fitted, status_->fontMetrics(), width) : fitted);
    const int needed = width > 0 ? status_->heightForWidth(status_->width()) : 0;
    statusLine_->setFixedHeight(std::max(kStatusRowHeight, needed));
}

void SidebarFooter::showError()
{
    // An error is read whole: one that quotes a long title (a restore that
    // names the work of a damaged capture) cuts the title, never the
    // sentence's last words.
    error_->setText(fittedMessage(shownError_, error_->font(), error_->contentsRect().width(), kErrorLines));
}

void SidebarFooter::capture()
{
    NotebookModel& model = view_.model();
    if (model.isCapturing()) {
        model.cancelCapture();
        return;
    }
    view_.startCapture(std::nullopt);
}

void SidebarFooter::handOn()
{
    NotebookModel& model = view_.model();
    const CapturePreferences& preferences = view_.preferences();
    if (preferences.outputFormat() == CapturePreferences::OutputFormat::image)
        model.copyWork(false, preferences.archiveAfterDelivery(), SheetHost::sidebar);
    else
        model.prepareChecklist(preferences.archiveAfterDelivery(), SheetHost::sidebar);
}

void SidebarFooter::finish()
{
    if (view_.detailID())
        view_.returnToList();
    else
        view_.model().finishQuickNotes();
}

}  // namespace glimmerpad
