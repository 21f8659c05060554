/*
 * Builds the library's toolbar and turns clicks into calls on the notebook model. The constructor
 * lays the buttons out once and ends with refresh(), which takes their text, visibility and
 * enabled state from the model and has to be called again after the model changes. The menus are
 * not touched by refresh(): each is emptied and rebuilt from the model when it is about to open,
 * so its check marks and disabled entries are those of that moment. The search field is only built
 * here; its text is connected to the model by the view that owns the toolbar.
 */
#include "views/library/library_toolbar.h"

#include "capture/capture_mode.h"
#include "model/settings/capture_preferences.h"
#include "model/notebook/notebook_model.h"
#include "sharing/document_file_export.h"
#include "views/common/theme_icon.h"

#include <QActionGroup>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

namespace glimmerpad {

namespace {

// Adds a submenu of mutually exclusive choices: a QActionGroup is exclusive by default, so
// checking one entry unchecks the one before. The entry equal to `current` starts checked. `write`
// and `value` are copied into the connection because it is used long after this call has returned.
template <class Value, std::size_t N, class Write>
void addChoices(QMenu* menu, const QString& title, const std::array<Value, N>& values, Value current, Write write)
{
    QMenu* choices = menu->addMenu(title);
    auto* group = new QActionGroup(choices);
    for (Value value : values) {
        QAction* entry = choices->addAction(rawValue(value));
        entry->setCheckable(true);
        entry->setChecked(value == current);
        group->addAction(entry);
        QObject::connect(entry, &QAction::triggered, menu, [write, value] { write(value); });
    }
}

}  // namespace

LibraryToolbar::LibraryToolbar(NotebookModel& model, QWidget* parent)
    : QToolBar(parent), model_(model), filterMenu_(new QMenu(this)), captureMenu_(new QMenu(this)),
      outputMenu_(new QMenu(this)), search_(new QLineEdit(this))
{
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    // The order of these calls is the order of the buttons on the bar.
    filter_ = addMenuButton(filterMenu_, QStringLiteral("검색 필터"), QStringLiteral("view-filter"));
    capture_ = addMenuButton(captureMenu_, QStringLiteral("캡처"), QStringLiteral("camera-photo"));
    cancelCapture_ = addAction(QStringLiteral("캡처 취소"));
    addImages_ = addAction(QStringLiteral("이미지 추가"));
    cancelImport_ = addAction(QStringLiteral("추가 중단"));
    output_ = addMenuButton(outputMenu_, QStringLiteral("전달"), QStringLiteral("document-send"));
    QAction* queue = addAction(QIcon::fromTheme(QStringLiteral("go-up")), QStringLiteral("전송 상태"));
    QAction* quickNote = addAction(QStringLiteral("빠른 메모"));
    newWork_ = addAction(QIcon::fromTheme(QStringLiteral("folder-new")), QStringLiteral("새 작업"));
    addNote_ = addAction(QIcon::fromTheme(QStringLiteral("document-new")), QStringLiteral("메모 추가"));
    // With Qt::TabFocus the buttons can be reached by the Tab key, but a click on one leaves the
    // focus where it was, such as in a note being typed. The loop runs before the spacer and the
    // search field are added, so the field keeps its own focus policy.
    for (QAction* action : actions())
        if (auto* button = qobject_cast<QToolButton*>(widgetForAction(action)))
            button->setFocusPolicy(Qt::TabFocus);

    // The expanding spacer takes the free width and so pushes the search field to the trailing
    // end.
    auto* spacer = new QWidget(this);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(spacer);
    search_->setPlaceholderText(QStringLiteral("프로젝트·작업·설명·이미지 속 글자 검색"));
    search_->setAccessibleName(QStringLiteral("검색"));
    // This has to come before the two lookups below: the clear action and its button exist only
    // once it is enabled.
    search_->setClearButtonEnabled(true);
    // The clear button Qt adds has a symbol and no name of its own.
    if (QAction* clear = search_->findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction")))
        clear->setToolTip(QStringLiteral("검색어 지우기"));
    for (QToolButton* button : search_->findChildren<QToolButton*>())
        button->setAccessibleName(QStringLiteral("검색어 지우기"));
    search_->setMinimumWidth(240);
    addWidget(search_);

    connect(filterMenu_, &QMenu::aboutToShow, this, &LibraryToolbar::fillFilterMenu);
    connect(captureMenu_, &QMenu::aboutToShow, this, &LibraryToolbar::fillCaptureMenu);
    connect(outputMenu_, &QMenu::aboutToShow, this, &LibraryToolbar::fillOutputMenu);
    connect(cancelCapture_, &QAction::triggered, this, [this] { model_.cancelCapture(); });
    connect(addImages_, &QAction::triggered, this, [this] { model_.chooseImages(std::nullopt); });
    connect(cancelImport_, &QAction::triggered, this, [this] { model_.cancelImport(); });
    connect(queue, &QAction::triggered, this,
            [this] { model_.presentDeliveryQueue(DeliveryPresentation::library); });
    connect(quickNote, &QAction::triggered, this, [this] { model_.showQuickNote(); });
    connect(newWork_, &QAction::triggered, this, [this] { model_.newWork(); });
    connect(addNote_, &QAction::triggered, this, [this] { model_.addNote(); });
    // Comes last because refresh() uses the actions created above without checking them for null.
    refresh();
}

// Returns the button's default action, not the one the toolbar makes in addWidget(). Text, icon,
// tooltip and enabled state set on it reach the button. Showing and hiding an item of the bar goes
// through the toolbar's own action, which is why refresh() calls setVisible() just on the actions
// that came from addAction().
QAction* LibraryToolbar::addMenuButton(QMenu* menu, const QString& title, const QString& iconName)
{
    auto* button = new QToolButton(this);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QAction* action = new QAction(QIcon::fromTheme(iconName), title, this);
    action->setMenu(menu);
    button->setDefaultAction(action);
    // A default action with a menu makes the button a split one, its arrow
    // apart from its label; the label opens the same menu.
    connect(action, &QAction::triggered, button, &QToolButton::showMenu);
    addWidget(button);
    return action;
}

// The search scope does not count as a filter here: with another scope chosen but source and
// completion both at `all`, the result is false and the symbol stays unfilled.
bool LibraryToolbar::filterIsFilled(const NotebookModel& model)
{
    return model.searchSource() != SearchSource::all || model.searchCompletion() != SearchCompletion::all;
}

void LibraryToolbar::refresh()
{
    setThemeIcon(*filter_, filterIsFilled(model_) ? QStringLiteral("view-filter-active") : QStringLiteral("view-filter"));
    filter_->setText(filterIsFilled(model_) ? QStringLiteral("검색 필터 ●") : QStringLiteral("검색 필터"));
    // A QToolButton takes its label from the action's icon text. Once that has been set explicitly
    // it no longer follows setText(), so the two have to be set together.
    filter_->setIconText(filter_->text());
    // Without a library that takes writes, nothing can be captured or added;
    // the controls say why.
    const std::optional<QString> unsaved = model_.savingUnavailableReason();
    // Capturing is off both while a capture runs and while the library takes no writes; just the
    // second case has a reason to show in the tooltip.
    capture_->setEnabled(!model_.isCapturing() && !unsaved);
    capture_->setToolTip(unsaved.value_or(QString()));
    cancelCapture_->setVisible(model_.isCapturing());
    addImages_->setEnabled(!model_.isImporting() && !unsaved);
    addImages_->setToolTip(unsaved.value_or(QString()));
    // New works and notes can be added during a capture or an import, so only the library's
    // ability to save counts. When it can save, the tooltip goes back to the action's own text.
    for (QAction* action : {newWork_, addNote_}) {
        action->setEnabled(!unsaved);
        action->setToolTip(unsaved.value_or(action->text()));
    }
    cancelImport_->setVisible(model_.isImporting());
    // The menu opens whatever is selected: the repair of the library's files
    // and the delivery queue are there too. Its entries that hand the work
    // on are disabled while there is nothing to hand on (fillOutputMenu).
    output_->setText(model_.isExporting() ? QStringLiteral("준비 중") : QStringLiteral("전달"));
    output_->setEnabled(true);
}

// Delivery being prepared is not part of this test; the Linear entry in fillOutputMenu() adds that
// condition for itself.
bool LibraryToolbar::canHandOnWork() const
{
    return !model_.isExporting() && !model_.items().empty() && !model_.isImporting() && !model_.isCapturing();
}

// The three groups share addChoices() and differ in the list of values, the model's current value
// and the setter that is called.
void LibraryToolbar::fillFilterMenu()
{
    filterMenu_->clear();
    addChoices(filterMenu_, QStringLiteral("검색 범위"), allSearchScopes, model_.searchScope(),
               [this](SearchScope value) { model_.setSearchScope(value); });
    addChoices(filterMenu_, QStringLiteral("항목 종류"), allSearchSources, model_.searchSource(),
               [this](SearchSource value) { model_.setSearchSource(value); });
    addChoices(filterMenu_, QStringLiteral("작성 상태"), allSearchCompletions, model_.searchCompletion(),
               [this](SearchCompletion value) { model_.setSearchCompletion(value); });
    filterMenu_->addSeparator();
    QAction* clear = filterMenu_->addAction(QStringLiteral("검색·필터 지우기"));
    // Enabled by hasSearch(), not by filterIsFilled(), since the entry clears the search text as
    // well as the filters.
    clear->setEnabled(model_.hasSearch());
    connect(clear, &QAction::triggered, this, [this] { model_.clearSearch(); });
}

void LibraryToolbar::fillCaptureMenu()
{
    captureMenu_->clear();
    QAction* continuous = captureMenu_->addAction(QStringLiteral("연속 캡처"));
    continuous->setCheckable(true);
    // The check mark is set before `toggled` is connected, so filling the menu does not write the
    // value back to the model.
    continuous->setChecked(model_.continuousCapture());
    connect(continuous, &QAction::toggled, this, [this](bool on) { model_.setContinuousCapture(on); });
    captureMenu_->addSeparator();
    for (quillstone::CaptureMode mode : quillstone::allCaptureModes) {
        QAction* entry = captureMenu_->addAction(quillstone::captureModeTitle(mode));
        // The capture modes are held back while a scrolling capture exists. An ordinary capture
        // needs no test here, because refresh() disables the whole button while one runs.
        entry->setEnabled(!model_.hasScrollCapture());
        connect(entry, &QAction::triggered, this, [this, mode] { model_.capture(mode, std::nullopt); });
    }
    // The label depends on whether a scrolling capture exists, but both forms call
    // startScrollCapture().
    QAction* scrolling = captureMenu_->addAction(model_.hasScrollCapture() ? QStringLiteral("스크롤 캡처 창 보기")
                                                                           : QStringLiteral("스크롤 캡처 실험…"));
    connect(scrolling, &QAction::triggered, this, [this] { model_.startScrollCapture(); });
    QMenu* delay = captureMenu_->addMenu(QStringLiteral("지연"));
    auto* group = new QActionGroup(delay);
    // The labels are plain char literals, hence fromUtf8(). With a delay of 3 in the model the
    // second entry is checked; a delay other than 0, 3 or 5 leaves all three unchecked.
    for (const auto& [label, seconds] : {std::pair{"바로 캡처", 0}, std::pair{"3초 뒤", 3}, std::pair{"5초 뒤", 5}}) {
        QAction* entry = delay->addAction(QString::fromUtf8(label));
        entry->setCheckable(true);
        entry->setChecked(model_.captureDelay() == seconds);
        group->addAction(entry);
        connect(entry, &QAction::triggered, this, [this, seconds] { model_.setCaptureDelay(seconds); });
    }
}

void LibraryToolbar::fillOutputMenu()
{
    outputMenu_->clear();
    // A function and not a value: the preference is read when an entry is chosen, so a change made
    // after the menu was filled still counts.
    const auto archive = [] { return CapturePreferences::shared().archiveAfterDelivery(); };
    // Taken once for this filling, so the entries that depend on it agree with each other.
    const bool work = canHandOnWork();
    QAction* handoff = outputMenu_->addAction(QStringLiteral("문서·에이전트 전달 안내…"));
    handoff->setEnabled(handoff_ != nullptr && work);
    connect(handoff, &QAction::triggered, this, [this] {
        // Calling an empty std::function throws, so the callback is tested again at the moment of
        // use.
        if (handoff_)
            handoff_();
    });
    QAction* checklist = outputMenu_->addAction(QStringLiteral("MD 체크리스트로 전달"));
    checklist->setEnabled(work);
    connect(checklist, &QAction::triggered, this, [this, archive] { model_.prepareChecklist(archive()); });
    QAction* image = outputMenu_->addAction(QStringLiteral("한 장의 이미지로 복사"));
    image->setEnabled(work);
    // The first argument of copyWork() tells the two copies apart: false for the single image,
    // true for the editable document below.
    connect(image, &QAction::triggered, this, [this, archive] { model_.copyWork(false, archive()); });
    QAction* document = outputMenu_->addAction(QStringLiteral("편집 가능한 문서로 복사"));
    document->setEnabled(work);
    connect(document, &QAction::triggered, this, [this, archive] { model_.copyWork(true, archive()); });
    QAction* linear = outputMenu_->addAction(QStringLiteral("작업을 Linear로 보내기…"));
    linear->setEnabled(work && !model_.isPreparingDelivery());
    connect(linear, &QAction::triggered, this, [this] { model_.beginWorkDelivery(DeliveryPresentation::library); });
    // The delivery status, the closing of pins and the repair do not depend on canHandOnWork(), so
    // they can be used with an empty work or during an export.
    connect(outputMenu_->addAction(QStringLiteral("Linear 전송 상태")), &QAction::triggered, this,
            [this] { model_.presentDeliveryQueue(DeliveryPresentation::library); });
    connect(outputMenu_->addAction(QStringLiteral("고정 이미지 모두 닫기")), &QAction::triggered, this,
            [this] { model_.closePins(); });
    QAction* repair = outputMenu_->addAction(QStringLiteral("보관함 파일 점검·복구…"));
    repair->setEnabled(model_.canManageBackup());
    connect(repair, &QAction::triggered, this, [this] { model_.openStorageRepair(); });
    outputMenu_->addSeparator();
    // One save entry for each export format; the format is copied into the handler, since the loop
    // variable is gone by the time it runs.
    for (auto format : quillstone::DocumentFileExport::allFormats) {
        QAction* save = outputMenu_->addAction(quillstone::DocumentFileExport::title(format) + QStringLiteral(" 저장…"));
        save->setEnabled(work);
        connect(save, &QAction::triggered, this, [this, format] { model_.chooseDocumentExport(format); });
    }
}

}  // namespace glimmerpad
