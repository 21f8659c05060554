/*
 * Builds the editor's widgets and keeps them in step with the model in a loop: a control writes to
 * the model, and the model's `changed` signal makes modelChanged copy the state back into the
 * widgets. `syncing_` marks that copying, so that the text row and the mark list do not send it to
 * the model as user input. The Escape shortcut and the dialog's reject() both lead to escape(),
 * which ends in requestClose() unless a drop-down takes the key. Closing is refused while the
 * model is busy, and otherwise left to the callback given at construction.
 */
#include "views/annotation/annotation_editor_view.h"

#include "model/annotation/annotation_editor_model.h"
#include "model/annotation/annotation_mark_list_model.h"
#include "views/annotation/annotation_canvas.h"
#include "views/annotation/annotation_inspector.h"
#include "views/common/accessible_roles.h"
#include "views/common/plain_text.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace glimmerpad {

using namespace quillstone;

namespace {

// Used twice, for the margins around the canvas and for the fit width in eventFilter; the two must
// agree or a fitted image would not match the visible area.
constexpr int kCanvasMargin = 24;

QFrame* divider(Qt::Orientation orientation, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QIcon swatch(const AnnotationColor& color) {
    QPixmap pixmap(28, 16);
    // A new pixmap has undefined contents, so it is cleared before the rounded shape is drawn; the
    // corners stay transparent.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QColor(0, 0, 0, 80));
    painter.setBrush(QColor::fromRgbF(float(color.red), float(color.green), float(color.blue)));
    // The half-pixel offset and the 27 by 15 size keep the one-pixel border inside the 28 by 16
    // pixmap.
    painter.drawRoundedRect(QRectF(0.5, 0.5, 27, 15), 3, 3);
    return QIcon(pixmap);
}

// The tool picker's entries in order: select, every tool, crop.
std::vector<EditorTool> toolEntries() {
    // The position in this list is the picker's row number. The picker's handler and modelChanged
    // both rely on that, so the order must be the same on each call.
    std::vector<EditorTool> tools{EditorTool::select()};
    for (AnnotationTool tool : kAllAnnotationTools) tools.push_back(EditorTool::draw(tool));
    tools.push_back(EditorTool::crop());
    return tools;
}

QString toolTitle(const EditorTool& tool) {
    // There is no default label, so a compiler can warn when a kind is added without a title; the
    // empty string covers values outside the enumeration.
    switch (tool.kind()) {
    case EditorTool::Kind::select: return QStringLiteral("선택·이동");
    case EditorTool::Kind::crop: return QStringLiteral("자르기");
    case EditorTool::Kind::draw: return annotationToolTitle(tool.drawTool());
    }
    return {};
}

}  // namespace

AnnotationEditorView::AnnotationEditorView(AnnotationEditorModel& editor, std::function<void()> close, QWidget* parent)
    : QWidget(parent), editor_(editor), close_fn_(std::move(close)) {
    setMinimumSize(880, 560);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeToolbar());

    text_ = new QPlainTextEdit(this);
    text_->setPlaceholderText(QStringLiteral("이미지 위에 표시할 텍스트"));
    text_->setAccessibleName(QStringLiteral("이미지 위에 표시할 텍스트"));
    // Tab moves the focus on instead of typing a tab, which keeps the rest of the editor reachable
    // by keyboard.
    text_->setTabChangesFocus(true);
    // The row is between one and three text lines high, plus 12 pixels: a line spacing of 20 gives
    // 32 to 72.
    const int line = QFontMetrics(text_->font()).lineSpacing();
    text_->setMinimumHeight(line + 12);
    text_->setMaximumHeight(3 * line + 12);
    auto* textRow = new QWidget(this);
    auto* textLayout = new QHBoxLayout(textRow);
    textLayout->setContentsMargins(14, 0, 14, 10);
    textLayout->addWidget(text_);
    layout->addWidget(textRow);
    connect(text_, &QPlainTextEdit::textChanged, this, [this] {
        // setPlainText in modelChanged also emits textChanged; without this check the model's own
        // text would be written back to it.
        if (!syncing_) editor_.setText(text_->toPlainText());
    });

    layout->addWidget(divider(Qt::Horizontal, this));
    layout->addWidget(makeWorkArea(), 1);
    layout->addWidget(divider(Qt::Horizontal, this));
    layout->addWidget(makeStatusLine());

    error_ = plainLabel(QString(), this);
    // Selectable by mouse and keyboard, so that the message can be copied.
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    error_->setWordWrap(true);
    error_->setContentsMargins(12, 12, 12, 12);
    QPalette errorPalette = error_->palette();
    errorPalette.setColor(QPalette::WindowText, Qt::red);
    error_->setPalette(errorPalette);
    layout->addWidget(error_);

    auto* undoShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), this);
    connect(undoShortcut, &QShortcut::activated, this, [this] {
        // The button's enabled state already combines the undo history with the busy state (see
        // modelChanged), so the shortcut follows the same rule as a click.
        if (undo_->isEnabled()) editor_.undoEdit();
    });
    auto* redoShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), this);
    connect(redoShortcut, &QShortcut::activated, this, [this] {
        if (redo_->isEnabled()) editor_.redoEdit();
    });
    // The canvas claims Escape first while it has a gesture or a selection to drop, so this
    // shortcut fires when nothing there needs the key.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &AnnotationEditorView::escape);

    // Each drop-down's list tells when it closes (see escape()).
    for (QComboBox* picker : findChildren<QComboBox*>()) picker->view()->window()->installEventFilter(this);

    connect(&editor_, &AnnotationEditorModel::changed, this, &AnnotationEditorView::modelChanged);
    // Has to come after all the parts are built, because it uses the widgets of the toolbar, text
    // row, work area, status line and error line without null checks.
    modelChanged();
}

AnnotationEditorView::~AnnotationEditorView() = default;

QWidget* AnnotationEditorView::makeToolbar() {
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);

    auto* toolLabel = new QLabel(QStringLiteral("도구"), bar);
    tool_ = new QComboBox(bar);
    tool_->setFixedWidth(150);
    tool_->setAccessibleName(QStringLiteral("도구"));
    nameDropDown(*tool_);
    tool_->setToolTip(QStringLiteral("도구"));
    toolLabel->setBuddy(tool_);
    const std::vector<EditorTool> tools = toolEntries();
    for (const EditorTool& tool : tools) tool_->addItem(toolTitle(tool));
    // `activated` is emitted for a user's choice and not for setCurrentIndex, so modelChanged can
    // move the pickers without a `syncing_` check here. The handler keeps its own copy of the
    // entries to turn the row into a tool.
    connect(tool_, &QComboBox::activated, this, [this, tools](int index) {
        if (index >= 0 && index < int(tools.size())) editor_.setTool(tools[std::size_t(index)]);
    });
    row->addWidget(toolLabel);
    row->addWidget(tool_);

    auto* widthLabel = new QLabel(QStringLiteral("굵기"), bar);
    width_ = new QComboBox(bar);
    width_->setFixedWidth(120);
    width_->setAccessibleName(QStringLiteral("굵기"));
    nameDropDown(*width_);
    // The item data holds the width passed to the model. modelChanged looks the model's width up
    // among these values, so a width missing here leaves the picker blank.
    width_->addItem(QStringLiteral("얇게"), 2.0);
    width_->addItem(QStringLiteral("보통"), 4.0);
    width_->addItem(QStringLiteral("굵게"), 8.0);
    widthLabel->setBuddy(width_);
    connect(width_, &QComboBox::activated, this, [this](int index) {
        editor_.setLineWidth(width_->itemData(index).toDouble());
    });
    row->addWidget(widthLabel);
    row->addWidget(width_);

    colorButton_ = new QToolButton(bar);
    colorButton_->setText(QStringLiteral("색상"));
    colorButton_->setAccessibleName(QStringLiteral("색상"));
    colorButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    colorButton_->setFixedWidth(90);
    connect(colorButton_, &QToolButton::clicked, this, &AnnotationEditorView::chooseColor);
    row->addWidget(colorButton_);
    row->addStretch(1);

    undo_ = new QToolButton(bar);
    undo_->setIcon(QIcon::fromTheme(QStringLiteral("edit-undo"), style()->standardIcon(QStyle::SP_ArrowBack)));
    undo_->setToolTip(QStringLiteral("실행 취소"));
    undo_->setAccessibleName(QStringLiteral("실행 취소"));
    connect(undo_, &QToolButton::clicked, this, [this] { editor_.undoEdit(); });
    redo_ = new QToolButton(bar);
    redo_->setIcon(QIcon::fromTheme(QStringLiteral("edit-redo"), style()->standardIcon(QStyle::SP_ArrowForward)));
    redo_->setToolTip(QStringLiteral("다시 실행"));
    redo_->setAccessibleName(QStringLiteral("다시 실행"));
    connect(redo_, &QToolButton::clicked, this, [this] { editor_.redoEdit(); });
    close_ = new QPushButton(QStringLiteral("닫기"), bar);
    // Push buttons inside a dialog are auto-default, so Enter could otherwise press this one and
    // close the editor.
    close_->setAutoDefault(false);
    connect(close_, &QPushButton::clicked, this, &AnnotationEditorView::requestClose);
    row->addWidget(undo_);
    row->addWidget(redo_);
    row->addWidget(close_);
    return bar;
}

QWidget* AnnotationEditorView::makeWorkArea() {
    auto* area = new QWidget(this);
    auto* row = new QHBoxLayout(area);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    scroll_ = new QScrollArea(area);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setBackgroundRole(QPalette::Dark);
    scroll_->setAlignment(Qt::AlignCenter);
    auto* holder = new QWidget;
    holder->setBackgroundRole(QPalette::Dark);
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(kCanvasMargin, kCanvasMargin, kCanvasMargin, kCanvasMargin);
    canvas_ = new AnnotationCanvas(editor_, holder);
    // The canvas has a fixed size, so the layout centres it rather than stretching it.
    holderLayout->addWidget(canvas_, 0, Qt::AlignCenter);
    scroll_->setWidget(holder);
    // The holder grows with the viewport, which keeps a small canvas centred; once the canvas and
    // its margins are larger than the viewport, the holder's minimum size brings up the scroll
    // bars.
    scroll_->setWidgetResizable(true);
    // Watched for resizes, from which eventFilter derives the fit width.
    scroll_->viewport()->installEventFilter(this);
    row->addWidget(scroll_, 1);
    row->addWidget(divider(Qt::Vertical, area));

    auto* side = new QWidget(area);
    side->setFixedWidth(200);
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* heading = new QLabel(QStringLiteral("표시 목록"), side);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);
    heading->setContentsMargins(12, 12, 12, 12);
    column->addWidget(heading);
    marks_ = new AnnotationMarkListModel(editor_, this);
    list_ = new QListView(side);
    list_->setModel(marks_);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setAccessibleName(QStringLiteral("표시 목록"));
    // Delete and Backspace are caught in eventFilter before the list sees them.
    list_->installEventFilter(this);
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        // Changes made by syncListSelection come from the model and must not be sent back as a new
        // selection.
        if (syncing_) return;
        // An invalid index means that the list has no current row, which clears the model's
        // selection.
        editor_.selectObject(current.isValid() ? std::optional<QString>(current.data(AnnotationMarkListModel::IdRole).toString())
                                               : std::nullopt);
    });
    // A reset discards the list's current row, so the model's selection is applied again. The
    // connection is made after setModel, so this slot runs once the view and its selection model
    // have handled the reset.
    connect(marks_, &QAbstractItemModel::modelReset, this, &AnnotationEditorView::syncListSelection);
    column->addWidget(list_, 1);
    inspector_ = new AnnotationInspector(editor_, side);
    column->addWidget(inspector_);
    row->addWidget(side);
    return area;
}

QWidget* AnnotationEditorView::makeStatusLine() {
    auto* line = new QWidget(this);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(12, 12, 12, 12);
    busy_ = new QProgressBar(line);
    // An empty range turns the bar into an indeterminate busy indicator, as there is no progress
    // value to show.
    busy_->setRange(0, 0);
    busy_->setFixedWidth(60);
    busy_->setMaximumHeight(12);
    busy_->setTextVisible(false);
    status_ = new QLabel(line);
    redaction_ = new QLabel(QStringLiteral("공유 전 설명 확인 필요"), line);
    redaction_->setForegroundRole(QPalette::PlaceholderText);
    delete_ = new QPushButton(QStringLiteral("선택 삭제"), line);
    delete_->setAutoDefault(false);
    connect(delete_, &QPushButton::clicked, this, [this] { editor_.removeSelected(); });
    resetCrop_ = new QPushButton(QStringLiteral("자르기 해제"), line);
    resetCrop_->setAutoDefault(false);
    connect(resetCrop_, &QPushButton::clicked, this, [this] { editor_.resetCrop(); });
    auto* zoomLabel = new QLabel(QStringLiteral("확대"), line);
    zoom_ = new QComboBox(line);
    zoom_->setFixedWidth(150);
    zoom_->setAccessibleName(QStringLiteral("확대"));
    nameDropDown(*zoom_);
    // The fitted choice is stored as 0, while the other entries carry their factor, such as 0.25
    // for 25%. modelChanged finds the row by this value.
    zoom_->addItem(QStringLiteral("화면에 맞춤"), 0.0);
    zoom_->addItem(QStringLiteral("25%"), 0.25);
    zoom_->addItem(QStringLiteral("50%"), 0.5);
    zoom_->addItem(QStringLiteral("100%"), 1.0);
    zoom_->addItem(QStringLiteral("200%"), 2.0);
    zoomLabel->setBuddy(zoom_);
    connect(zoom_, &QComboBox::activated, this, [this](int index) {
        editor_.setZoomChoice(zoom_->itemData(index).toDouble());
    });
    row->addWidget(busy_);
    row->addWidget(status_);
    row->addWidget(redaction_);
    row->addStretch(1);
    row->addWidget(delete_);
    row->addWidget(resetCrop_);
    row->addWidget(zoomLabel);
    row->addWidget(zoom_);
    return line;
}

void AnnotationEditorView::escape() {
    // The list of a drop-down is a window of its own, closed by the same
    // Escape before the key reaches the editor's shortcut.
    if (listJustClosed_) return;
    // Walks up from the open popup through its parents, for a picker's list by way of the combo
    // box and its bar to this view. A popup that does not belong to this editor is left open, and
    // the key then goes on to requestClose().
    if (QWidget* popup = QApplication::activePopupWidget()) {
        for (QObject* owner = popup; owner; owner = owner->parent()) {
            if (owner != this) continue;
            popup->close();
            return;
        }
    }
    requestClose();
}

bool AnnotationEditorView::requestClose() {
    // The busy test sits here so that the close button, Escape and the dialog's close event share
    // it. Without a callback the function still reports true.
    if (editor_.isBusy()) return false;
    if (close_fn_) close_fn_();
    return true;
}

bool AnnotationEditorView::eventFilter(QObject* watched, QEvent* event) {
    // The isWindow() test picks out the drop-down lists: the viewport and the mark list are
    // watched by the same filter and also get Hide events, but they are not windows.
    if (event->type() == QEvent::Hide && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
        listJustClosed_ = true;
        // A zero timer runs on a later turn of the event loop, after the Escape that closed the
        // list has been handled, so the next Escape works normally.
        QTimer::singleShot(0, this, [this] { listJustClosed_ = false; });
    }
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize) {
        // The margin is taken off on both sides: a viewport 900 wide leaves 900 - 48 = 852 for the
        // image.
        editor_.setFitWidth(double(scroll_->viewport()->width() - 2 * kCanvasMargin));
    } else if (watched == list_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) {
            editor_.removeSelected();
            // The key counts as handled, so the list does not process it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AnnotationEditorView::chooseColor() {
    const AnnotationColor current = editor_.color();
    auto* dialog = new QColorDialog(QColor::fromRgbF(float(current.red), float(current.green), float(current.blue)), this);
    // open() below returns at once, so the dialog outlives this function and has to delete itself
    // when it closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("색상"));
    // Emitted when the dialog is accepted, so cancelling leaves the model's colour alone.
    connect(dialog, &QColorDialog::colorSelected, this, [this](const QColor& chosen) {
        if (!chosen.isValid()) return;
        const QColor srgb = chosen.toRgb();
        editor_.setColor({srgb.redF(), srgb.greenF(), srgb.blueF()});
    });
    dialog->open();
}

void AnnotationEditorView::syncListSelection() {
    // `syncing_` is a plain flag and not a counter, and it is cleared at the end of this function.
    // A caller that still needs the guard would lose it here, which is why modelChanged finishes
    // its own guarded part first.
    syncing_ = true;
    const std::optional<QString>& selected = editor_.selectedObjectID();
    // No selection and a mark the list does not contain both end as a negative row, and both clear
    // the list.
    const int row = selected ? marks_->rowOf(*selected) : -1;
    if (row < 0) {
        // Clears the current row along with the selection, since the current row is what drives
        // the handler in makeWorkArea.
        list_->selectionModel()->clear();
    } else {
        const QModelIndex index = marks_->index(row);
        if (list_->currentIndex() != index)
            list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    syncing_ = false;
}

void AnnotationEditorView::modelChanged() {
    syncing_ = true;
    const std::vector<EditorTool> tools = toolEntries();
    for (std::size_t i = 0; i < tools.size(); ++i)
        if (tools[i] == editor_.tool()) tool_->setCurrentIndex(int(i));
    const int widthIndex = width_->findData(editor_.lineWidth());
    // An unknown width gives index -1, which empties the picker instead of showing a wrong width.
    // The zoom picker below keeps its last row in that case.
    width_->setCurrentIndex(widthIndex);
    colorButton_->setIcon(swatch(editor_.color()));
    // Compared first because setPlainText moves the cursor to the start and drops the field's undo
    // history, which would disturb the user after each typed character.
    if (text_->toPlainText() != editor_.text()) text_->setPlainText(editor_.text());
    const int zoomIndex = zoom_->findData(editor_.zoomChoice());
    if (zoomIndex >= 0) zoom_->setCurrentIndex(zoomIndex);
    syncing_ = false;

    const bool busy = editor_.isBusy();
    // Hides the row widget around the field, so that its margins disappear too.
    text_->parentWidget()->setVisible(editor_.tool().isDraw(AnnotationTool::text));
    undo_->setEnabled(editor_.canUndo() && !busy);
    redo_->setEnabled(editor_.canRedo() && !busy);
    close_->setEnabled(!busy);
    delete_->setEnabled(editor_.selectedObjectID().has_value() && !busy);
    resetCrop_->setEnabled(editor_.scene().crop.has_value() && !busy);
    busy_->setVisible(busy);
    status_->setText(busy ? QStringLiteral("이미지 준비 중") : QStringLiteral("변경 내용이 자동 저장됩니다."));
    status_->setForegroundRole(busy ? QPalette::WindowText : QPalette::PlaceholderText);
    redaction_->setVisible(editor_.scene().hasRedaction());
    error_->setVisible(editor_.errorMessage().has_value());
    error_->setText(editor_.errorMessage().value_or(QString()));
    // Runs after `syncing_` is released above, since it sets and clears the flag itself.
    syncListSelection();
}

AnnotationEditorDialog::AnnotationEditorDialog(AnnotationEditorModel& editor, std::function<void()> close,
                                               QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("이미지 편집"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new AnnotationEditorView(editor, std::move(close), this);
    layout->addWidget(view_);
    // The view's preferred 1120 by 760 is the starting size; the user can still resize the dialog
    // down to the view's minimum.
    resize(view_->sizeHint());
}

// QDialog calls this for Escape. The base version is not called, so the dialog does not hide
// itself here and ending the session stays with the close callback.
void AnnotationEditorDialog::reject() { view_->escape(); }

void AnnotationEditorDialog::closeEvent(QCloseEvent* event) {
    // Covers the window's own close button, which does not pass through the editor's disabled one.
    if (view_->editor().isBusy()) {
        event->ignore();
        return;
    }
    event->accept();
    // The busy test has just passed, so this call reaches the callback. QDialog::closeEvent is
    // left out on purpose: it would call reject(), and so escape(), for a close that is already
    // being handled.
    view_->requestClose();
}

}  // namespace glimmerpad
