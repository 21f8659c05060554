/*
 * Lists the problems a storage inspection found and passes the user's choices to the model. The
 * first showing starts a scan, and after that every change signalled by the model runs refresh.
 * refresh compares the model's inspection with the copy kept in shown_, calls rebuildResults only
 * when they differ, and then sets the progress, messages and buttons in any case. While the model
 * is busy the close button is disabled, and both reject and closeEvent refuse to close the dialog.
 */
#include "views/library/storage_repair_view.h"

#include "model/library/storage_repair_model.h"
#include "util/text.h"
#include "views/common/limited_label.h"
#include "views/common/sheet_header.h"
#include "views/common/text_styles.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace glimmerpad {

using quillstone::StorageProblem;

namespace {

QPushButton* borderless(const QString& title) {
    auto* button = new QPushButton(title);
    button->setFlat(true);
    // Push buttons in a QDialog are auto-default, so Return could press one; with this off, Return
    // does not start a row's action by that route.
    button->setAutoDefault(false);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; color: palette(link); padding: 2px 4px; }"
                                         "QPushButton:disabled { color: rgba(128, 128, 128, 150); }"));
    return button;
}

}  // namespace

StorageRepairView::StorageRepairView(StorageRepairModel& model, std::function<void()> close, QWidget* parent)
    : QDialog(parent), model_(model), close_(std::move(close)) {
    setWindowTitle(QStringLiteral("보관함 파일 점검·복구"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(700, 600);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    const SheetHeader header = makeSheetHeader(*this, QStringLiteral("보관함 파일 점검·복구"), QStringLiteral("닫기"));
    busy_ = header.busy;
    closeButton_ = header.button;
    layout->addLayout(header.layout);

    layout->addWidget(makeText(QStringLiteral("메모와 주석은 유지합니다. 저장 당시와 같은 파일로만 복구하며, 손상된 파일은 "
                                              "따로 보존합니다. 복구한 이미지의 공유 내용은 다시 확인하세요."),
                               TextStyle::calloutSecondary));

    auto* scroll = new QScrollArea;
    // The content widget follows the viewport's width, which matters because the horizontal scroll
    // bar is off and wider content could not be reached.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    results_ = new QWidget;
    resultsLayout_ = new QVBoxLayout(results_);
    resultsLayout_->setContentsMargins(0, 0, 8, 0);
    resultsLayout_->setSpacing(0);
    scroll->setWidget(results_);
    layout->addWidget(scroll, 1);

    message_ = makeText(QString(), TextStyle::captionSecondary);
    error_ = makeText(QString(), TextStyle::error);
    layout->addWidget(message_);
    layout->addWidget(error_);

    auto* bottom = new QHBoxLayout;
    stop_ = new QPushButton(QStringLiteral("점검 중단"));
    stop_->setAutoDefault(false);
    connect(stop_, &QPushButton::clicked, this, [this] { model_.cancelScan(); });
    rescan_ = new QPushButton(QStringLiteral("다시 점검"));
    rescan_->setAutoDefault(false);
    connect(rescan_, &QPushButton::clicked, this, [this] { model_.scan(); });
    bottom->addWidget(stop_);
    bottom->addStretch(1);
    bottom->addWidget(rescan_);
    layout->addLayout(bottom);

    connect(&model_, &StorageRepairModel::changed, this, &StorageRepairView::refresh);
    // shown_ is set first so that refresh finds the same result and does not build the list twice.
    // For the same reason rebuildResults must be called here directly: refresh would see no
    // difference and leave the list empty. Both need the widgets created above.
    shown_ = model_.inspection();
    rebuildResults();
    refresh();
}

void StorageRepairView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog that is hidden and shown again gets another show event; only the first one scans.
    if (scannedOnce_) return;
    scannedOnce_ = true;
    model_.scan();
}

void StorageRepairView::rebuildResults() {
    // refresh walks these pointers, so they must not outlive the rows deleted below.
    rowActions_.clear();
    while (QLayoutItem* item = resultsLayout_->takeAt(0)) {
        // takeAt removes only the layout item; the widget would stay visible as a child of
        // results_. deleteLater keeps a button alive until its click handler has returned, should
        // the rebuild be reached from that click. The closing stretch has no widget, hence the
        // check.
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    const std::optional<quillstone::StorageInspection>& inspection = model_.inspection();
    // Without an inspection the list stays blank; the notice that nothing was found needs a
    // finished result with no problems.
    if (!inspection) return;

    if (inspection->problems.isEmpty()) {
        auto* empty = new QWidget;
        auto* emptyColumn = new QVBoxLayout(empty);
        emptyColumn->setContentsMargins(0, 40, 0, 40);
        auto* icon = new QLabel;
        icon->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(40, 40));
        icon->setAlignment(Qt::AlignCenter);
        emptyColumn->addWidget(icon);
        QLabel* title = makeText(QStringLiteral("이미지 파일에서 문제를 찾지 못했습니다"), TextStyle::headline);
        title->setAlignment(Qt::AlignCenter);
        emptyColumn->addWidget(title);
        resultsLayout_->addWidget(empty);
    }
    for (const StorageProblem& problem : inspection->problems) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("problem:") + problem.id());
        auto* column = new QVBoxLayout(row);
        column->setContentsMargins(0, 8, 0, 8);
        column->setSpacing(8);
        column->addWidget(makeText(problem.title(), TextStyle::headline));
        column->addWidget(makeText(
            quillstone::isolatedName(problem.workTitle) + QStringLiteral(" · ") + QLocale().toString(problem.capturedAt.toLocalTime(), QLocale::ShortFormat),
            TextStyle::captionSecondary));
        if (!problem.note.isEmpty()) {
            auto* note = new LimitedLabel(3);
            note->setText(problem.note);
            column->addWidget(note);
        }
        auto* actions = new QWidget;
        auto* actionRow = new QHBoxLayout(actions);
        actionRow->setContentsMargins(0, 0, 0, 0);
        if (problem.canUseStoredCopy) {
            QPushButton* fromCopy = borderless(QStringLiteral("남아 있는 사본으로 복구"));
            // Each handler holds its own copy of the problem, because the loop's reference points
            // into an inspection the model may replace before the click.
            connect(fromCopy, &QPushButton::clicked, this, [this, problem] { model_.repair(problem); });
            actionRow->addWidget(fromCopy);
        }
        if (problem.canChooseFile) {
            QPushButton* choose = borderless(QStringLiteral("같은 원본 파일 선택…"));
            connect(choose, &QPushButton::clicked, this, [this, problem] { model_.chooseFile(problem); });
            actionRow->addWidget(choose);
        }
        // A stored copy offers two actions, repair and export, on either side of the file choice.
        // With canUseStoredCopy true and canChooseFile false the row has the first and third
        // buttons; with both false it has none and gets the explanation below instead.
        if (problem.canUseStoredCopy) {
            QPushButton* exportCopy = borderless(QStringLiteral("사본 PNG로 보관…"));
            connect(exportCopy, &QPushButton::clicked, this, [this, problem] { model_.chooseExport(problem); });
            actionRow->addWidget(exportCopy);
        }
        actionRow->addStretch(1);
        column->addWidget(actions);
        // Disabling this container disables the buttons in it, so refresh needs one entry per row.
        rowActions_ << actions;
        if (!problem.canUseStoredCopy && !problem.canChooseFile)
            column->addWidget(makeText(QStringLiteral("대조할 이미지 기록이나 사본이 없습니다. 메모는 남아 있으므로 파일을 "
                                                      "찾으면 이미지 추가로 연결할 수 있습니다."),
                                       TextStyle::captionSecondary));
        resultsLayout_->addWidget(row);
        auto* line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        line->setStyleSheet(QStringLiteral("color: rgba(128, 128, 128, 60);"));
        resultsLayout_->addWidget(line);
    }
    // This does not depend on the problem list, so it can also stand below the notice that nothing
    // was found. Its button is not in rowActions_ and stays enabled while the model is busy.
    if (inspection->quarantineCount >= 1) {
        auto* preserved = new QWidget;
        auto* preservedRow = new QHBoxLayout(preserved);
        preservedRow->setContentsMargins(0, 12, 0, 0);
        preservedRow->addWidget(
            makeText(QStringLiteral("따로 보존한 파일·폴더 %1개").arg(inspection->quarantineCount), TextStyle::caption));
        auto* open = new QPushButton(QStringLiteral("보존 파일 폴더 열기"));
        connect(open, &QPushButton::clicked, this, [this] { model_.openPreservedFiles(); });
        preservedRow->addWidget(open);
        preservedRow->addStretch(1);
        resultsLayout_->addWidget(preserved);
        resultsLayout_->addWidget(
            makeText(QStringLiteral("보존 파일에는 가리기 전 원본이 포함될 수 있습니다."), TextStyle::captionSecondary));
    }
    // Takes up the spare height so that a short list stays at the top.
    resultsLayout_->addStretch(1);
}

void StorageRepairView::refresh() {
    // The list is rebuilt only when another inspection result arrived.
    const std::optional<quillstone::StorageInspection>& inspection = model_.inspection();
    // Two absent results are equal, and one absent result differs from one present. Two present
    // results are compared by problems and count, so a count going from 0 to 1 rebuilds the list
    // even with the same problems. The first test also ensures that shown_ holds a value when it
    // is dereferenced.
    const bool sameResult = inspection.has_value() == shown_.has_value() &&
                            (!inspection || (inspection->problems == shown_->problems &&
                                             inspection->quarantineCount == shown_->quarantineCount));
    if (!sameResult) {
        shown_ = inspection;
        rebuildResults();
    }
    const bool busy = model_.isBusy();
    busy_->setVisible(busy);
    closeButton_->setEnabled(!busy);
    // This must follow the rebuild, since new rows start out enabled.
    for (QWidget* actions : rowActions_) actions->setEnabled(!busy);
    const std::optional<QString> message = model_.message();
    message_->setVisible(message.has_value());
    message_->setText(message.value_or(QString()));
    const std::optional<QString> error = model_.error();
    error_->setVisible(error.has_value());
    error_->setText(error.value_or(QString()));
    // Follows scanning rather than busy, so other work by the model offers no stop button.
    stop_->setVisible(model_.isScanning());
    rescan_->setEnabled(!busy);
}

// Escape arrives here too. With a callback set, the dialog does not hide itself but leaves closing
// to the callback.
void StorageRepairView::reject() {
    if (model_.isBusy()) return;
    if (close_) close_();
    else QDialog::reject();
}

void StorageRepairView::closeEvent(QCloseEvent* event) {
    if (model_.isBusy()) {
        event->ignore();
        return;
    }
    // For a visible dialog the base class calls reject, so closing by the window frame also
    // reaches close_. If the dialog is still visible after that, the base class ignores the event.
    QDialog::closeEvent(event);
}

}  // namespace glimmerpad
