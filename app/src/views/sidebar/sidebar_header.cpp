/*
 * Builds the band at the top of the quick notes once and afterwards only updates its texts and
 * states. The constructor lays out the buttons and labels and wires clicks to the NotebookModel
 * reached through the view. refresh() pulls project name, title, item count and saving state from
 * that model; nothing here listens for model changes, so the owner must call it after one. Both
 * menus work the other way round: they are emptied and filled again on each opening, so they read
 * the model at that moment and need no refresh().
 */
#include "views/sidebar/sidebar_header.h"

#include "views/common/menu_tool_button.h"
#include "model/settings/capture_preferences.h"
#include "model/notebook/notebook_model.h"
#include "sharing/document_file_export.h"
#include "views/common/bounded_text_layout.h"
#include "views/common/plain_text.h"
#include "views/common/saving_controls.h"
#include "views/sidebar/quick_note_view.h"
#include "views/sidebar/sidebar_style.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace glimmerpad {

namespace {

// Wider than the sidebar's title ever is, in pixels.
constexpr int kTitleWidth = 600;

// The button owns the menu and the connection, so both go when it goes. `fill` is copied into the
// lambda because the caller's function object is a temporary that is gone by the first opening.
QToolButton* menuButton(QWidget* parent, const std::function<void(QMenu&)>& fill)
{
    auto* button = new MenuToolButton(parent);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setAutoRaise(true);
    auto* menu = new QMenu(button);
    button->setMenu(menu);
    // aboutToShow comes before the menu is shown, so what `fill` adds is already part of the first
    // layout. Without the clear() each opening would append a second set of entries to the last.
    QObject::connect(menu, &QMenu::aboutToShow, button, [menu, fill] {
        menu->clear();
        fill(*menu);
    });
    return button;
}

}  // namespace

// The labels and the picker hold no model text until refresh() runs. The view is kept by reference
// and used by every click handler, so it must outlive the header.
SidebarHeader::SidebarHeader(QuickNoteView& view, QWidget* parent) : QWidget(parent), view_(view)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(10);
    projectPicker_ = menuButton(this, [this](QMenu& menu) { fillProjectMenu(menu); });
    projectPicker_->setObjectName(QStringLiteral("projectPicker"));
    projectPicker_->setAccessibleName(QStringLiteral("프로젝트 선택"));
    projectPicker_->setIcon(QIcon::fromTheme(QStringLiteral("folder")));
    projectPicker_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    projectPicker_->setFixedHeight(32);
    // The selectors name the object, so the pill look stays on this button. The radius of 16 is
    // half the fixed height of 32, which makes the ends full half circles; change both together.
    projectPicker_->setStyleSheet(QStringLiteral(
        "QToolButton#projectPicker { padding: 0 12px; border-radius: 16px;"
        " background: rgba(127,127,127,0.12); border: none; }"
        " QToolButton#projectPicker::menu-indicator { subcontrol-position: right center; }"));
    controls->addWidget(projectPicker_);
    controls->addStretch(1);

    workMenu_ = menuButton(this, [this](QMenu& menu) { fillWorkMenu(menu); });
    workMenu_->setObjectName(QStringLiteral("workMenu"));
    workMenu_->setAccessibleName(QStringLiteral("작업 메뉴"));
    // Shown only when the icon theme has no "open-menu": a tool button without an icon falls back
    // to its text. The close button's "✕" serves in the same way.
    workMenu_->setText(QStringLiteral("⋯"));
    workMenu_->setIcon(QIcon::fromTheme(QStringLiteral("open-menu")));
    workMenu_->setFixedSize(32, 32);
    // An instant-popup button normally draws a small arrow, which would take room from the one
    // symbol in a 32 pixel square.
    workMenu_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    controls->addWidget(workMenu_);

    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("closeSidebar"));
    close_->setAutoRaise(true);
    close_->setIcon(QIcon::fromTheme(QStringLiteral("window-close")));
    close_->setText(QStringLiteral("✕"));
    close_->setFixedSize(32, 32);
    close_->setAccessibleName(QStringLiteral("저장하고 사이드바 닫기"));
    close_->setToolTip(QStringLiteral("저장하고 닫기 · Ctrl+W"));
    auto* closeKeys = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    // The shortcut presses the button instead of calling the model, so key and mouse share one
    // path and a disabled button stops both.
    connect(closeKeys, &QShortcut::activated, close_, &QToolButton::click);
    connect(close_, &QToolButton::clicked, this, [this] { view_.model().finishQuickNotes(); });
    controls->addWidget(close_);
    column->addLayout(controls);

    auto* titleRow = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("workTitle"));
    // Work names are typed text. Left on its automatic setting, a label would render a name that
    // looks like HTML as markup.
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    const QFont titleFont = sidebarFont(font(), 19, QFont::DemiBold);
    title_->setFont(titleFont);
    // Room for two wrapped lines and 2 spare pixels: a line spacing of 23 gives 48. The height is
    // computed once from this font, so a later font change must set it again.
    title_->setMaximumHeight(QFontMetrics(titleFont).lineSpacing() * 2 + 2);
    texts->addWidget(title_);
    summary_ = new QLabel(this);
    summary_->setTextFormat(Qt::PlainText);
    const QFont small = sidebarFont(font(), 12);
    summary_->setFont(small);
    setTextOpacity(summary_, 0.72);
    texts->addWidget(summary_);
    titleRow->addLayout(texts, 1);
    titleRow->addSpacing(8);
    newWork_ = new QPushButton(QIcon::fromTheme(QStringLiteral("list-add")), QStringLiteral("새 작업"), this);
    newWork_->setFlat(true);
    newWork_->setFont(small);
    connect(newWork_, &QPushButton::clicked, this, [this] { view_.model().newWork(); });
    // Aligned to the top so the button stays level with the first title line when the title wraps
    // to two.
    titleRow->addWidget(newWork_, 0, Qt::AlignTop);
    column->addLayout(titleRow);
}

// Safe to repeat: each call overwrites what the last one set and keeps no state of its own.
void SidebarHeader::refresh()
{
    const NotebookModel& model = view_.model();
    const QString project = model.currentProjectName();
    // The name is shortened to 220 first and made literal for the button afterwards, so only the
    // name itself is measured. The tooltip gets the full name.
    projectPicker_->setText(literalMenuText(elidedName(project, projectPicker_->fontMetrics(), 220)));
    setLiteralToolTip(*projectPicker_, project);
    // Two lines at most show: only their worth of the title is laid out.
    const QString title = model.currentWorkName();
    // Measured at a width larger than the label's, so the prefix holds at least what the label can
    // show in two lines. A shorter result than the title means text was dropped, and only then is
    // "…" added.
    const QString shownTitle = BoundedTextLayout::visiblePrefix(title, kTitleWidth, 2);
    title_->setText(shownTitle.size() < title.size() ? shownTitle + QStringLiteral("…") : title);
    // A library open for reading only takes no new work: the button says why.
    const std::optional<QString> unsaved = model.savingUnavailableReason();
    enableForSaving(newWork_, true, unsaved);
    // An empty collection shows a hint in place of a count; three items read "3개 항목 · 순서대로 모으는 중".
    summary_->setText(model.items().empty()
                          ? QStringLiteral("캡처와 메모를 한곳에")
                          : QString::number(model.items().size()) + QStringLiteral("개 항목 · 순서대로 모으는 중"));
}

// Expects an empty menu, since it only appends. Entries run after this function has returned, so
// they capture the model pointer and a copy of the id, not the loop's project.
void SidebarHeader::fillProjectMenu(QMenu& menu)
{
    NotebookModel* model = &view_.model();
    for (const quillstone::Project& project : model->projects()) {
        const QString id = project.id;
        menu.addAction(menuNameText(project.name), [model, id] { model->selectProject(id); });
    }
    menu.addSeparator();
    QAction* add = menu.addAction(QStringLiteral("프로젝트 추가…"), [this] { view_.setShowingNewProject(true); });
    disableWhileUnsaved(menu, add, model->savingUnavailableReason());
}

// States are worked out once, while filling. An entry does not change while the menu stays open,
// even if the model does.
void SidebarHeader::fillWorkMenu(QMenu& menu)
{
    NotebookModel* model = &view_.model();
    const SheetFactories& hooks = view_.sheets();
    // Shared by the archive, copy and save entries: with no items there is nothing to put out,
    // whatever canOutput() says.
    const bool outputAllowed = !model->items().empty() && model->canOutput();
    const bool archive = view_.preferences().archiveAfterDelivery();

    // `hooks` is a reference, but capturing it by value copies the whole set of functions, so the
    // entry does not depend on the view's object later. Each hook may be unset and is tested
    // before the call.
    menu.addAction(QIcon::fromTheme(QStringLiteral("folder-open")), QStringLiteral("보관함 열기"), [hooks] {
        if (hooks.openLibrary)
            hooks.openLibrary();
    });
    const std::optional<QString> unsaved = model->savingUnavailableReason();
    QAction* archiveNow =
        menu.addAction(QStringLiteral("현재 모음 보관하고 새로 시작"), [model] { model->archiveCurrentCollection(); });
    // Archiving starts a new collection, so it also waits until no capture or import is under way
    // that could still deliver into the present one.
    archiveNow->setEnabled(outputAllowed && !model->isCapturing() && !model->isImporting());
    disableWhileUnsaved(menu, archiveNow, unsaved);
    QMenu* archived = menu.addMenu(QStringLiteral("보관한 캡처"));
    const std::vector<quillstone::Work> works = model->archivedCaptureWorks();
    if (works.empty()) {
        // A disabled line stands in for the list, so the submenu opens with an explanation instead
        // of nothing.
        archived->addAction(QStringLiteral("보관한 작업이 없습니다"))->setEnabled(false);
    }
    for (const quillstone::Work& work : works) {
        const QString id = work.id;
        archived->addAction(menuNameText(work.title), [model, id] { model->openRecentWork(id); });
    }
    disableWhileUnsaved(menu,
                        menu.addAction(QIcon::fromTheme(QStringLiteral("insert-image")), QStringLiteral("이미지 파일 추가…"),
                                       [model] { model->chooseImages(std::nullopt, SheetHost::sidebar); }),
                        unsaved);
    menu.addAction(QStringLiteral("문서·에이전트 전달 안내…"), [this] { view_.setShowingHandoff(true); });
    // The first argument separates the two copies: false for the single image here, true for the
    // editable document below. `archive` is the preference as it stood when the menu opened.
    menu.addAction(QIcon::fromTheme(QStringLiteral("edit-copy")), QStringLiteral("한 장의 이미지로 복사"),
                   [model, archive] { model->copyWork(false, archive, SheetHost::sidebar); })
        ->setEnabled(outputAllowed);
    menu.addAction(QStringLiteral("편집 가능한 문서로 복사"),
                   [model, archive] { model->copyWork(true, archive, SheetHost::sidebar); })
        ->setEnabled(outputAllowed);
    menu.addAction(QIcon::fromTheme(QStringLiteral("preferences-system")), QStringLiteral("Linear 연결 설정…"), [hooks] {
        if (hooks.openSettings)
            hooks.openSettings();
    });
    QMenu* save = menu.addMenu(QIcon::fromTheme(QStringLiteral("document-save-as")), QStringLiteral("문서로 저장"));
    for (const auto format : quillstone::DocumentFileExport::allFormats) {
        save->addAction(quillstone::DocumentFileExport::title(format),
                        [model, format] { model->chooseDocumentExport(format, std::nullopt, SheetHost::sidebar); });
    }
    save->setEnabled(outputAllowed);
    // The menu action is the submenu's entry in the parent menu; disabling it greys the entry, so
    // the formats cannot be reached.
    save->menuAction()->setEnabled(outputAllowed);
    menu.addSeparator();
    menu.addAction(QStringLiteral("화면 캡처 환경 확인…"), [model] { model->setShowingScreenPermissionHelp(true); });
    menu.addAction(QStringLiteral("시작 안내 다시 보기"), [hooks] {
        if (hooks.showOnboardingAgain)
            hooks.showOnboardingAgain();
    });
    menu.addSeparator();
    menu.addAction(QIcon::fromTheme(QStringLiteral("system-software-update")), QStringLiteral("업데이트 확인…"), [hooks] {
        if (hooks.checkForUpdates)
            hooks.checkForUpdates();
    })->setEnabled(hooks.canCheckForUpdates ? hooks.canCheckForUpdates() : static_cast<bool>(hooks.checkForUpdates));
    // Information only, hence disabled. Without a versionLabel hook the line is just "버전 ".
    menu.addAction(QStringLiteral("버전 ") + (hooks.versionLabel ? hooks.versionLabel() : QString()))
        ->setEnabled(false);
}

}  // namespace glimmerpad
