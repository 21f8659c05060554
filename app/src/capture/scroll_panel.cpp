/*
 * Builds the window for a manual scrolling capture and keeps its texts and buttons in step with a
 * ScrollCaptureController. Control goes one way and data the other: button clicks call the
 * controller directly, and its changed signal makes ScrollCaptureView read the state again and
 * update the widgets from it. The view holds a plain pointer, so the controller must still exist
 * at each refresh. ScrollPanel only hosts the view and turns a request to close the window into a
 * call to the controller.
 */
#include "capture/scroll_panel.h"

#include "capture/scroll_capture_controller.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace glimmerpad {

namespace {

QLabel* textLabel(const QString& text, QWidget* parent, bool small = false) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);  // window titles and file names are shown as they are
    label->setText(text);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(small ? 11 : 13);
    label->setFont(font);
    return label;
}

}  // namespace

ScrollCaptureView::ScrollCaptureView(ScrollCaptureController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    setMinimumWidth(408);

    // The title is read from the controller once, here; refresh() does not set it again, so a
    // later change of targetTitle() would not show.
    title_ = textLabel(controller->targetTitle(), this);
    QFont headline = title_->font();
    headline.setPixelSize(15);
    headline.setBold(true);
    title_->setFont(headline);
    title_->setWordWrap(true);
    // Caps the headline at two wrapped lines plus 2 pixels: with a line spacing of 20 that is 42.
    // A longer title is cut off instead of pushing the buttons down.
    title_->setMaximumHeight(QFontMetrics(headline).lineSpacing() * 2 + 2);
    layout->addWidget(title_);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The permanent bar keeps the text column at one width, so the word wrapping does not shift
    // when a message makes the column overflow.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* texts = new QWidget(scroll);
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(12);
    auto* guide = textLabel(QStringLiteral("직접 아래로 스크롤한 뒤 다음 화면을 촬영하세요. 가로 스크롤·동영상·반복되는 내용은 "
                                           "연결되지 않을 수 있습니다."),
                            texts);
    guide->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(guide);
    message_ = textLabel({}, texts);
    column->addWidget(message_);
    warning_ = textLabel({}, texts);
    warning_->setStyleSheet(QStringLiteral("color: #d00000;"));
    warning_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(warning_);
    auto* note = textLabel(QStringLiteral("원본은 별도 작업에 남습니다. 원본과 결과는 자동 전송되지 않습니다."), texts, true);
    note->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(note);
    pendingHelp_ = textLabel(QStringLiteral("실패한 프레임을 먼저 다시 저장하거나 다른 위치에 보관하세요. 외부 파일로 보관하고 "
                                            "계속하면 이 프레임은 합친 이미지에서 제외됩니다."),
                             texts);
    column->addWidget(pendingHelp_);
    externalCopy_ = textLabel({}, texts, true);
    externalCopy_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(externalCopy_);
    column->addStretch(1);
    scroll->setWidget(texts);
    layout->addWidget(scroll, 1);

    // One parent for the three recovery buttons lets refresh() show or hide them together.
    pendingRow_ = new QWidget(this);
    auto* pending = new QVBoxLayout(pendingRow_);
    pending->setContentsMargins(0, 0, 0, 0);
    auto* pendingButtons = new QHBoxLayout();
    retry_ = new QPushButton(QStringLiteral("실패한 화면 다시 저장"), pendingRow_);
    export_ = new QPushButton(QStringLiteral("다른 위치에 보관…"), pendingRow_);
    pendingButtons->addWidget(retry_);
    pendingButtons->addWidget(export_);
    pendingButtons->addStretch(1);
    pending->addLayout(pendingButtons);
    keep_ = new QPushButton(QStringLiteral("이 파일로 보관하고 계속"), pendingRow_);
    pending->addWidget(keep_, 0, Qt::AlignLeft);
    layout->addWidget(pendingRow_);

    auto* actions = new QHBoxLayout();
    frame_ = new QPushButton(this);
    frame_->setDefault(true);
    save_ = new QPushButton(QStringLiteral("합친 이미지 저장"), this);
    actions->addWidget(frame_);
    actions->addWidget(save_);
    actions->addStretch(1);
    layout->addLayout(actions);

    auto* bottom = new QHBoxLayout();
    viewOriginals_ = new QPushButton(QStringLiteral("중단·원본 보기"), this);
    close_ = new QPushButton(QStringLiteral("닫기"), this);
    bottom->addWidget(viewOriginals_);
    bottom->addStretch(1);
    bottom->addWidget(close_);
    layout->addLayout(bottom);

    connect(retry_, &QPushButton::clicked, controller, &ScrollCaptureController::retryPendingFrame);
    connect(export_, &QPushButton::clicked, controller, &ScrollCaptureController::choosePendingExport);
    connect(keep_, &QPushButton::clicked, controller, &ScrollCaptureController::keepPendingExternalCopy);
    connect(frame_, &QPushButton::clicked, controller, &ScrollCaptureController::takeFrame);
    connect(save_, &QPushButton::clicked, controller, &ScrollCaptureController::save);
    // The argument is the only difference between the two ways out. With the controller as context
    // object, Qt drops the connection when the controller is destroyed, so the captured pointer is
    // not used after that.
    connect(viewOriginals_, &QPushButton::clicked, controller, [controller] { controller->close(true); });
    connect(close_, &QPushButton::clicked, controller, [controller] { controller->close(false); });
    connect(controller, &ScrollCaptureController::changed, this, &ScrollCaptureView::refresh);
    // The signal only reports later changes, so the first state is read here, once all the widgets
    // exist.
    refresh();
}

void ScrollCaptureView::refresh() {
    const ScrollCaptureController& c = *controller_;
    message_->setText(c.message());
    warning_->setVisible(c.warning().has_value());
    warning_->setText(c.warning().value_or(QString()));
    pendingHelp_->setVisible(c.hasPendingFrame());
    externalCopy_->setVisible(c.hasPendingFrame() && c.pendingExternalCopy().has_value());
    // Without a copy the old text stays in the label, which the line above has hidden.
    if (c.pendingExternalCopy())
        externalCopy_->setText(QStringLiteral("파일 보관됨 · ") + QFileInfo(*c.pendingExternalCopy()).fileName());
    pendingRow_->setVisible(c.hasPendingFrame());
    // keep_ sits inside pendingRow_, so it shows only while a frame is pending and an external
    // copy exists.
    keep_->setVisible(c.pendingExternalCopy().has_value());
    retry_->setEnabled(!c.isBusy());
    export_->setEnabled(!c.isBusy());
    keep_->setEnabled(!c.isBusy());
    frame_->setText(c.hasRegion() ? QStringLiteral("다음 화면") : QStringLiteral("영역 선택·첫 화면"));
    // A pending frame blocks new frames, saving and viewing the originals until it is dealt with;
    // finishing blocks only new frames. close_ is not disabled here, so close(false) can reach the
    // controller while it is busy.
    frame_->setEnabled(!c.isBusy() && !c.isFinishing() && !c.hasPendingFrame());
    save_->setEnabled(!c.isBusy() && !c.hasPendingFrame() && c.acceptedCount() > 0);
    viewOriginals_->setEnabled(!c.isBusy() && !c.hasPendingFrame() && c.sourceWorkID().has_value());
}

// Having no parent makes the panel a top-level window that no Qt parent deletes, so its creator
// has to.
ScrollPanel::ScrollPanel(ScrollCaptureController* controller)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      controller_(controller) {
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    setWindowTitle(QStringLiteral("수동 스크롤 캡처 · 실험 기능"));
    setMinimumSize(440, 460);
    resize(440, 460);
    view_ = new ScrollCaptureView(controller, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
}

// The title bar's close button behaves like "닫기"; the panel never closes itself.
void ScrollPanel::closeEvent(QCloseEvent* event) {
    // A QWidget accepts close events by default and would hide itself, so the event is refused
    // before the controller is asked.
    event->ignore();
    if (controller_) controller_->close(false);
}

}  // namespace glimmerpad
