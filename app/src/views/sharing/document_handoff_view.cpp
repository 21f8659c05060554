/*
 * Builds all widgets of the sheet once and afterwards writes state into them from one place,
 * refresh(). A click goes either to setDestination or setMethod, which change the sheet's own two
 * fields and refresh, or to a model operation; the model's changed signal then runs refresh again.
 * The destination suggests a method, and the method picks the visible page of the stack. refresh()
 * uses the widget pointers without checking them, so it may first run when the constructor and
 * both section builders have created everything.
 */
#include "views/sharing/document_handoff_view.h"

#include "model/settings/capture_preferences.h"
#include "model/notebook/notebook_model.h"
#include "sharing/document_file_export.h"
#include "views/common/text_styles.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace glimmerpad {

namespace {

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The filled button of the sheet's main actions (never the dialog default:
// Return belongs to no output).
QPushButton* prominentButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background: palette(highlight); color: palette(highlighted-text); border-radius: 5px;"
        " padding: 5px 12px; }"
        "QPushButton:disabled { background: palette(midlight); color: palette(mid); }"));
    return button;
}

QPushButton* plainButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    // A QPushButton inside a QDialog is auto-default unless told otherwise, so closing, saving and
    // stopping need this too, or Return could press one of them.
    button->setAutoDefault(false);
    return button;
}

// Installs a vertical layout on the widget with no margins of its own, so nested blocks line up
// with the edge of their parent. A caller that needs a margin sets it afterwards, as the scroll
// body does.
QVBoxLayout* column(QWidget* widget, int spacing) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

}  // namespace

DocumentHandoffView::DocumentHandoffView(NotebookModel& model, CapturePreferences& preferences, Close close,
                                         Reveal reveal, QWidget* parent)
    : QDialog(parent), model_(model), preferences_(preferences), close_(std::move(close)), reveal_(std::move(reveal)) {
    setWindowTitle(QStringLiteral("문서·에이전트로 전달"));
    setFixedSize(620, 560);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    // Header: title, work, counts; the close button on the right.
    auto* header = new QHBoxLayout;
    auto* heading = new QVBoxLayout;
    heading->setSpacing(5);
    heading->addWidget(makeText(QStringLiteral("문서·에이전트로 전달"), TextStyle::sheetTitle, this));
    workTitle_ = makeText(QString(), TextStyle::headline, this);
    workTitle_->setObjectName(QStringLiteral("workTitle"));
    workTitle_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    heading->addWidget(workTitle_);
    counts_ = makeText(QString(), TextStyle::calloutSecondary, this);
    counts_->setObjectName(QStringLiteral("counts"));
    heading->addWidget(counts_);
    header->addLayout(heading, 1);
    auto* closeButton = plainButton(QStringLiteral("닫기"), this);
    closeButton->setObjectName(QStringLiteral("close"));
    // Goes through reject(), which is also where QDialog sends Escape, so both ways of closing run
    // the close callback.
    connect(closeButton, &QPushButton::clicked, this, &DocumentHandoffView::reject);
    header->addWidget(closeButton, 0, Qt::AlignTop);
    layout->addLayout(header);

    // The body scrolls.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is there from the start keeps the text width steady when a taller section or the
    // saved copy appears; a bar shown on demand would take width away and wrap the labels anew.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* body = new QWidget(scroll);
    auto* bodyLayout = column(body, 18);
    bodyLayout->setContentsMargins(0, 0, 8, 0);

    auto* destinationRow = new QHBoxLayout;
    destinationRow->addWidget(makeText(QStringLiteral("보낼 곳"), TextStyle::body, body));
    destinationPicker_ = new QComboBox(body);
    destinationPicker_->setObjectName(QStringLiteral("destination"));
    destinationPicker_->setAccessibleName(QStringLiteral("보낼 곳"));
    // Rows are added in the order of allCases, so a row number is also an index into that list.
    // The handler below and refresh() both rely on this: row 1 is codex in either direction.
    for (DocumentDestination destination : document_destination::allCases())
        destinationPicker_->addItem(document_destination::rawValue(destination));
    destinationRow->addWidget(destinationPicker_);
    destinationRow->addStretch(1);
    bodyLayout->addLayout(destinationRow);
    // activated comes from the user's choice and not from setCurrentIndex, so refresh() can set
    // the row without calling back into setDestination. An index outside the list falls back to
    // pages.
    connect(destinationPicker_, &QComboBox::activated, this, [this](int index) {
        setDestination(document_destination::allCases().value(index, DocumentDestination::pages));
    });

    auto* note = new QWidget(body);
    auto* noteLayout = column(note, 6);
    destinationStatus_ = makeText(QString(), TextStyle::headline, note);
    destinationDetail_ = makeText(QString(), TextStyle::secondary, note);
    noteLayout->addWidget(destinationStatus_);
    noteLayout->addWidget(destinationDetail_);
    bodyLayout->addWidget(note);

    auto* methodRow = new QHBoxLayout;
    methodRow->setSpacing(0);
    methodRow->addWidget(makeText(QStringLiteral("전달 방식"), TextStyle::body, body));
    methodRow->addSpacing(8);
    methods_ = new QButtonGroup(this);
    // Exclusive checking means refresh() needs to check just the button of the current method; the
    // group unchecks the other one.
    methods_->setExclusive(true);
    const QStringList methodLabels{QStringLiteral("문서 복사"), QStringLiteral("폴더 참조")};
    for (int i = 0; i < methodLabels.size(); ++i) {
        auto* segment = new QPushButton(methodLabels[i], body);
        segment->setCheckable(true);
        segment->setAutoDefault(false);
        segment->setObjectName(i == 0 ? QStringLiteral("methodDocument") : QStringLiteral("methodFolder"));
        // The loop index becomes the button id: 0 is the document, 1 the folder. The click
        // handler, the lookup in refresh() and the page order of sections_ all use these same two
        // numbers, so they must change together.
        methods_->addButton(segment, i);
        methodRow->addWidget(segment);
    }
    methodRow->addStretch(1);
    bodyLayout->addLayout(methodRow);
    // idClicked answers clicks only; the setChecked call in refresh() does not emit it, so there
    // is no loop.
    connect(methods_, &QButtonGroup::idClicked, this,
            [this](int id) { setMethod(id == 1 ? Method::folder : Method::document); });

    sections_ = new QStackedWidget(body);
    // The order of these two calls fixes the page numbers, document 0 and folder 1, that refresh()
    // selects.
    sections_->addWidget(makeDocumentSection());
    sections_->addWidget(makeFolderSection());
    bodyLayout->addWidget(sections_);
    bodyLayout->addWidget(divider(body));
    bodyLayout->addWidget(makeText(
        QStringLiteral("공유 그림과 검토한 설명을 사용합니다. 가린 이미지의 설명 검토가 남아 있으면 해당 항목에서 먼저 "
                       "검토해 주세요."),
        TextStyle::calloutSecondary, body));
    bodyLayout->addStretch(1);
    scroll->setWidget(body);
    // The stretch gives the body all height the other rows leave free. Errors and status are added
    // below it, outside the scroll area, so they stay in view wherever the body is scrolled.
    layout->addWidget(scroll, 1);

    error_ = makeText(QString(), TextStyle::error, this);
    error_->setObjectName(QStringLiteral("error"));
    layout->addWidget(error_);
    // A label separate from error_, because the model reports a failed copy apart from its general
    // error and both can be set at once.
    copyFailure_ = makeText(QString(), TextStyle::error, this);
    copyFailure_->setObjectName(QStringLiteral("copyFailure"));
    layout->addWidget(copyFailure_);

    statusRow_ = new QWidget(this);
    auto* statusLayout = new QHBoxLayout(statusRow_);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    busy_ = new QProgressBar(statusRow_);
    // An empty range turns the bar into a moving busy indicator; no percentage is ever set here.
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setFixedSize(40, 10);
    statusLayout->addWidget(busy_, 0, Qt::AlignVCenter);
    status_ = makeText(QString(), TextStyle::callout, statusRow_);
    status_->setObjectName(QStringLiteral("status"));
    statusLayout->addWidget(status_, 1, Qt::AlignVCenter);
    stop_ = plainButton(QStringLiteral("중단"), statusRow_);
    stop_->setObjectName(QStringLiteral("stop"));
    connect(stop_, &QPushButton::clicked, this, [this] { model_.cancelDocumentOutput(); });
    statusLayout->addWidget(stop_, 0, Qt::AlignVCenter);
    layout->addWidget(statusRow_);

    connect(&model_, &NotebookModel::changed, this, &DocumentHandoffView::refresh);
    // The last step, since every widget must exist by now. It also fills the labels created empty
    // above and hides the rows that have nothing to show.
    refresh();
}

// The page is created without a parent; adding it to sections_ hands it over to the stack. Besides
// returning the page it sets copy_ and saveAsFile_, which refresh() needs.
QWidget* DocumentHandoffView::makeDocumentSection() {
    auto* section = new QWidget;
    auto* layout = column(section, 12);
    layout->addWidget(makeText(QStringLiteral("이미지와 설명을 한 번에 복사"), TextStyle::headline, section));
    layout->addWidget(makeText(QStringLiteral("붙여넣는 앱이 받는 형식에 따라 이미지가 빠질 수 있습니다. 텍스트만 "
                                              "붙었다면 아래 파일 저장을 이용해 주세요."),
                               TextStyle::secondary, section));
    copy_ = prominentButton(QStringLiteral("이미지와 설명 복사"), section);
    copy_->setObjectName(QStringLiteral("copyDocument"));
    connect(copy_, &QPushButton::clicked, this,
            [this] { model_.copyWork(true, preferences_.archiveAfterDelivery(), host_); });
    layout->addWidget(copy_, 0, Qt::AlignLeft);

    saveAsFile_ = plainButton(QStringLiteral("파일로 저장…"), section);
    saveAsFile_->setObjectName(QStringLiteral("saveAsFile"));
    auto* menu = new QMenu(saveAsFile_);
    using quillstone::DocumentFileExport;
    for (DocumentFileExport::Format format : DocumentFileExport::allFormats) {
        QAction* action = menu->addAction(DocumentFileExport::title(format));
        // The format is captured by value because the loop variable is gone by the time an action
        // is triggered.
        connect(action, &QAction::triggered, this,
                [this, format] { model_.chooseDocumentExport(format, std::nullopt, host_); });
    }
    // With a menu set, pressing the button opens the menu, so the button has no clicked handler of
    // its own and each action starts its export.
    saveAsFile_->setMenu(menu);
    layout->addWidget(saveAsFile_, 0, Qt::AlignLeft);
    layout->addStretch(1);  // the shorter section stays at the top
    return section;
}

// Builds the second page in two parts: the save button, which is there in any state, and
// savedCopy_, which makes sense only once a folder has been saved. Like the document page it gets
// its parent from the stack.
QWidget* DocumentHandoffView::makeFolderSection() {
    auto* section = new QWidget;
    auto* layout = column(section, 12);
    layout->addWidget(makeText(QStringLiteral("폴더를 읽는 에이전트에 전달"), TextStyle::headline, section));
    layout->addWidget(makeText(
        QStringLiteral("이미지 첨부가 아닌 파일 참조입니다. 대상 에이전트가 이 컴퓨터의 저장 폴더를 읽을 수 있어야 "
                       "합니다. 폴더를 옮기거나 지우면 참조가 끊깁니다."),
        TextStyle::secondary, section));
    // Created without text, as refresh() chooses the wording by whether a saved folder already
    // exists.
    saveFolder_ = plainButton(QString(), section);
    saveFolder_->setObjectName(QStringLiteral("saveFolder"));
    connect(saveFolder_, &QPushButton::clicked, this,
            [this] { model_.chooseDocumentExport(quillstone::DocumentFileExport::Format::folder, false, host_); });
    layout->addWidget(saveFolder_, 0, Qt::AlignLeft);

    // Everything that describes the saved folder sits in this one widget, so refresh() can show or
    // hide it as a whole.
    savedCopy_ = new QWidget(section);
    savedCopy_->setObjectName(QStringLiteral("savedCopy"));
    auto* saved = column(savedCopy_, 12);
    saved->addWidget(divider(savedCopy_));
    savedCounts_ = makeText(QString(), TextStyle::headline, savedCopy_);
    saved->addWidget(savedCounts_);
    savedPath_ = makeText(QString(), TextStyle::path, savedCopy_);
    savedPath_->setObjectName(QStringLiteral("savedPath"));
    saved->addWidget(savedPath_);
    saved->addWidget(makeText(QStringLiteral("이미지·설명·목록 파일을 저장했습니다. 이 폴더는 자동으로 삭제되지 "
                                             "않습니다. 작업을 수정했다면 새 폴더로 다시 저장해 주세요."),
                              TextStyle::calloutSecondary, savedCopy_));
    promptToggle_ = new QToolButton(savedCopy_);
    promptToggle_->setText(QStringLiteral("복사할 참조 프롬프트"));
    promptToggle_->setCheckable(true);
    promptToggle_->setChecked(false);
    // The arrow here and the hidden prompt below are set by hand to match the unchecked state:
    // toggled is emitted on a change, so it does not run for the initial one.
    promptToggle_->setArrowType(Qt::RightArrow);
    promptToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    promptToggle_->setAutoRaise(true);
    saved->addWidget(promptToggle_, 0, Qt::AlignLeft);
    prompt_ = makeText(QString(), TextStyle::callout, savedCopy_);
    prompt_->setObjectName(QStringLiteral("prompt"));
    prompt_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    prompt_->setContentsMargins(0, 6, 0, 0);
    prompt_->setVisible(false);
    saved->addWidget(prompt_);
    // The open or folded state lives in the button alone. refresh() replaces the prompt's text but
    // leaves its visibility, so a prompt the user opened stays open when the model changes.
    connect(promptToggle_, &QToolButton::toggled, this, [this](bool open) {
        promptToggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        prompt_->setVisible(open);
    });
    auto* row = new QHBoxLayout;
    copyPrompt_ = prominentButton(QStringLiteral("참조 프롬프트 복사"), savedCopy_);
    copyPrompt_->setObjectName(QStringLiteral("copyPrompt"));
    connect(copyPrompt_, &QPushButton::clicked, this,
            [this] { model_.copyAgentReference(preferences_.archiveAfterDelivery()); });
    revealButton_ = plainButton(QStringLiteral("파일 관리자에서 보기"), savedCopy_);
    revealButton_->setObjectName(QStringLiteral("reveal"));
    connect(revealButton_, &QPushButton::clicked, this, [this] { model_.revealAgentReference(reveal_); });
    row->addWidget(copyPrompt_, 0, Qt::AlignVCenter);
    row->addWidget(revealButton_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    saved->addLayout(row);
    layout->addWidget(savedCopy_);
    layout->addStretch(1);
    return section;
}

void DocumentHandoffView::setDestination(DocumentDestination destination) {
    if (destination == destination_) return;  // picking the same one keeps the chosen method
    destination_ = destination;
    // Overrides a method chosen by hand before. With pages and the folder method, picking codex
    // keeps folder, and going back to pages then gives document.
    method_ = destination == DocumentDestination::codex ? Method::folder : Method::document;
    refresh();
}

// Leaves the destination as it is, so any pairing is possible, such as pages with the folder
// method. Setting the current method again merely rewrites the widgets.
void DocumentHandoffView::setMethod(Method method) {
    method_ = method;
    refresh();
}

QString DocumentHandoffView::title() const {
    for (const quillstone::Work& work : model_.works()) {
        if (work.id == model_.selectedWorkID()) return work.title;
    }
    // Reached when nothing is selected and also when the selected id matches no work in the list.
    return QStringLiteral("선택한 작업 없음");
}

// Gates the copy, save and prompt buttons in refresh(). A work without items cannot be output, and
// a running capture or import blocks it as well. The reveal button is not gated, so a saved folder
// can still be shown meanwhile.
bool DocumentHandoffView::canPrepare() const {
    return model_.canOutput() && !model_.isCapturing() && !model_.isImporting() && !model_.items().empty();
}

// Calls the owner's callback first. If that already hid the sheet, done() is skipped, so the
// dialog does not finish twice; with no callback, or one that leaves the sheet visible, done()
// closes it here.
void DocumentHandoffView::reject() {
    if (close_) close_();
    if (isVisible()) done(QDialog::Rejected);
}

// Rereads everything from the model instead of tracking what changed, so it can run at any time
// and any number of times. New state shown on the sheet belongs here, or it will go stale after
// the next change.
void DocumentHandoffView::refresh() {
    workTitle_->setText(title());
    const auto& items = model_.items();
    // Items without an asset count as items but not as images: three items of which two have an
    // asset give "이미지 2개 · 항목 3개".
    const auto images = std::count_if(items.begin(), items.end(), [](const auto& item) { return item.assetID.has_value(); });
    counts_->setText(QStringLiteral("이미지 %1개 · 항목 %2개").arg(images).arg(items.size()));

    destinationPicker_->setCurrentIndex(static_cast<int>(document_destination::allCases().indexOf(destination_)));
    destinationStatus_->setText(document_destination::rawValue(destination_) + QStringLiteral(" · ") +
                                document_destination::supportStatus(destination_));
    destinationDetail_->setText(document_destination::detail(destination_));
    methods_->button(method_ == Method::folder ? 1 : 0)->setChecked(true);
    sections_->setCurrentIndex(method_ == Method::folder ? 1 : 0);

    const bool can = canPrepare();
    copy_->setEnabled(can);
    saveAsFile_->setEnabled(can);
    saveFolder_->setEnabled(can);
    copyPrompt_->setEnabled(can);

    const std::optional<quillstone::AgentFolderReference> reference = model_.currentAgentReference();
    saveFolder_->setText(reference ? QStringLiteral("새 폴더로 다시 저장…") : QStringLiteral("공유 이미지·메모 폴더 저장…"));
    savedCopy_->setVisible(reference.has_value());
    // Without a reference the old texts stay in the labels, which does no harm as their container
    // is hidden.
    if (reference) {
        savedCounts_->setText(QStringLiteral("저장한 사본 · 이미지 %1개 · 항목 %2개")
                                  .arg(reference->imageCount)
                                  .arg(reference->entryCount));
        savedPath_->setText(reference->folder);
        savedPath_->setAccessibleName(QStringLiteral("저장 폴더: ") + reference->folder);
        QString prompt;
        // Building the prompt from the preferences may throw. The prompt stored with the reference
        // then takes its place, so the label still has text and no exception leaves this slot into
        // Qt's event handling.
        try {
            prompt = preferences_.handoffPrompt(reference->markdownPath());
        } catch (...) {
            prompt = reference->prompt;
        }
        prompt_->setText(prompt);
    }

    const std::optional<QString>& error = model_.errorMessage();
    error_->setText(error.value_or(QString()));
    error_->setVisible(error.has_value());
    const CopyFeedback& feedback = model_.copyFeedback();
    // Only a failed copy is shown here; other feedback clears and hides the label. A failure
    // without a message gives an empty text.
    copyFailure_->setText(feedback.isFailure() ? feedback.message().value_or(QString()) : QString());
    copyFailure_->setVisible(feedback.isFailure());

    const std::optional<QString>& status = model_.statusMessage();
    // Hiding the row hides its children too, so the busy bar and the stop button can appear only
    // while there is a status text.
    statusRow_->setVisible(status.has_value());
    status_->setText(status.value_or(QString()));
    busy_->setVisible(model_.isExporting());
    // While a cancellation is under way the button stays visible but disabled: the user sees that
    // the press was taken and cannot repeat it.
    stop_->setVisible(model_.canCancelDocument() || model_.isCancellingDocument());
    stop_->setEnabled(model_.canCancelDocument());
}

}  // namespace glimmerpad
