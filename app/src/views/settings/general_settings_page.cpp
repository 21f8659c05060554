/*
 * Shows starting at login, the library choice, and backup and restore, and places the update,
 * storage and help sections around them. Commands go to LoginLaunchModel or SettingsHost, and the
 * changed() signal of either runs the one refresh(), which redraws the page from both. The library
 * picker is the only part rebuilt at run time; its entries carry the library's id and its uncut
 * title beside the shortened text, so that selection and comparison never depend on what fits on
 * screen.
 */
#include "views/settings/general_settings_page.h"

#include "views/common/menu_tool_button.h"
#include "model/settings/login_launch_model.h"
#include "model/settings/settings_host.h"
#include "views/common/form_section.h"
#include "views/common/plain_text.h"
#include "views/common/status_text.h"
#include "views/common/text_styles.h"
#include "views/settings/storage_policy_section.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace glimmerpad {

namespace {

// The widest a library's title stands in its picker, in pixels: a restored
// library is titled after its backup's file name, which may be long and
// without a blank; cut with "…", it leaves the picker and its page the
// window's width. The whole title is the entry's tool tip.
constexpr int kLibraryTitleWidth = 360;
// addItem() stores the library's id under Qt::UserRole, so the whole title takes the next role.
constexpr int kTitleRole = Qt::UserRole + 1;

}  // namespace

GeneralSettingsPage::GeneralSettingsPage(SettingsHost& host, LoginLaunchModel& login, QWidget* updateSection,
                                         QWidget* parent)
    : QWidget(parent), host_(host), login_(login) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    // The section may be null, and the page then begins with the general settings. Adding it to
    // the layout makes it a child of this page.
    if (updateSection) layout->addWidget(updateSection);

    auto* general = new FormSection(QStringLiteral("일반"), this);
    launch_ = new QCheckBox(QStringLiteral("로그인할 때 실행"));
    // Only a click by the user arrives here; the setChecked() in refresh() does not register or
    // cancel anything.
    connect(launch_, &QCheckBox::clicked, this, [this](bool on) { login_.setEnabled(on); });
    general->addRow(launch_);
    launchStatus_ = makeMessageLabel(TextStyle::captionSecondary);
    general->addRow(launchStatus_);
    auto* openFolder = new QPushButton(QStringLiteral("자동 시작 폴더 열기"));
    auto* cancelLaunch = new QPushButton(QStringLiteral("로그인 실행 등록 취소"));
    connect(openFolder, &QPushButton::clicked, this, [this] { login_.openSettings(); });
    connect(cancelLaunch, &QPushButton::clicked, this, [this] { login_.setEnabled(false); });
    // Both buttons are kept as one row, which refresh() shows only while the login launch waits
    // for approval.
    approval_ = general->addLine({openFolder, cancelLaunch});
    launchError_ = makeMessageLabel(TextStyle::error);
    general->addRow(launchError_);
    layout->addWidget(general);

    auto* libraries = new FormSection(QStringLiteral("보관함과 백업"), this);
    library_ = new QComboBox;
    library_->setAccessibleName(QStringLiteral("현재 보관함"));
    // Restored libraries come later, with longer titles than the default one.
    library_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // activated() reports the user's choice only, so refilling the picker and setting its index in
    // refresh() never switches the library.
    connect(library_, &QComboBox::activated, this,
            [this](int index) { host_.selectLibrary(library_->itemData(index).toString()); });
    libraries->addLine({makeText(QStringLiteral("현재 보관함"), TextStyle::body), library_}, true);
    libraries->addRow(
        makeText(QStringLiteral("백업에는 가리기 전 원본과 개인 메모·주석이 모두 포함됩니다."), TextStyle::secondary));
    auto* backup = new MenuToolButton;
    backup->setText(QStringLiteral("백업 만들기"));
    backup->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(backup);
    // The argument picks the scope: false backs up the whole library, true the current project.
    menu->addAction(QStringLiteral("전체 보관함"), this, [this] { host_.chooseBackup(false); });
    menu->addAction(QStringLiteral("현재 프로젝트"), this, [this] { host_.chooseBackup(true); });
    backup->setMenu(menu);
    auto* restore = new QPushButton(QStringLiteral("백업 복원…"));
    connect(restore, &QPushButton::clicked, this, [this] { host_.chooseRestore(); });
    // The row is kept so that refresh() can disable backup and restore together.
    backupRow_ = libraries->addLine({backup, restore});
    backingUp_ = new QProgressBar;
    // A range of 0 to 0 makes the bar a busy indicator without a percentage, as no progress figure
    // is read from the host.
    backingUp_->setRange(0, 0);
    backingUp_->setTextVisible(false);
    backingUp_->setFixedSize(48, 10);
    libraries->addRow(backingUp_);
    // A backup's status names the folder it went to, shortened in the middle.
    status_ = new FittedStatusLabel(2);
    applyTextStyle(status_, TextStyle::captionSecondary);
    libraries->addRow(status_);
    layout->addWidget(libraries);

    layout->addWidget(new StoragePolicySection(host_, this));
    layout->addWidget(new CaptureHelpSection(this));

    // Both connections are made once all widgets exist, because refresh() uses every one of them
    // whichever model has changed.
    connect(&host_, &SettingsHost::changed, this, &GeneralSettingsPage::refresh);
    connect(&login_, &LoginLaunchModel::changed, this, &GeneralSettingsPage::refresh);
    refresh();
}

void GeneralSettingsPage::refresh() {
    launch_->setChecked(login_.isEnabled());
    // This line stays visible whatever it says, unlike the error below, which is hidden when there
    // is none.
    launchStatus_->setMessage(login_.statusText());
    approval_->setVisible(login_.status() == LoginLaunchStatus::requiresApproval);
    launchError_->setVisible(login_.error().has_value());
    launchError_->setMessage(login_.error().value_or(QString()));

    const QList<quillstone::LibraryLocation> libraries = host_.libraries();
    // The entries are rebuilt only when the list differs in length, order, id or title, so a
    // change elsewhere, such as a new status, leaves them alone. With 2 entries shown and 3
    // libraries, same is false at once and the loop does not run. Titles are compared through
    // kTitleRole because the visible text may be cut and would then never match.
    bool same = library_->count() == libraries.size();
    for (int i = 0; same && i < libraries.size(); ++i)
        same = library_->itemData(i).toString() == libraries[i].id &&
               library_->itemData(i, kTitleRole).toString() == libraries[i].title;
    if (!same) {
        library_->clear();
        for (const quillstone::LibraryLocation& location : libraries) {
            library_->addItem(elidedName(location.title, library_->fontMetrics(), kLibraryTitleWidth), location.id);
            // addItem() appends, so the new entry is the last one.
            const int added = library_->count() - 1;
            library_->setItemData(added, location.title, kTitleRole);
            library_->setItemData(added, literalToolTip(location.title), Qt::ToolTipRole);
        }
    }
    // Done even when the list is unchanged, since the current library can change on its own. An id
    // that is not listed gives -1 and no selection.
    library_->setCurrentIndex(library_->findData(host_.currentLibraryID()));
    // A title cut in the picker is read whole in its tool tip.
    const QString title = library_->currentData(kTitleRole).toString();
    // When the visible text is the whole title, an empty tool tip replaces one left from a longer
    // title.
    setLiteralToolTip(*library_, library_->currentText() == title ? QString() : title);
    // One permission governs switching the library as well as backup and restore.
    const bool canManage = host_.canManageBackup();
    library_->setEnabled(canManage);
    backupRow_->setEnabled(canManage);
    backingUp_->setVisible(host_.isBackingUp());
    const std::optional<QString> status = host_.statusMessage();
    status_->setVisible(status.has_value());
    status_->setStatus(status.value_or(QString()));
}

}  // namespace glimmerpad
