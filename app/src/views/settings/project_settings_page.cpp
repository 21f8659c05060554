/*
 * Draws two lists with a row for each project: the folder its documents are saved in, and the
 * shortcut slot that starts a capture for it. A change notice from the host or the capture
 * preferences leads to refresh, which gathers the current values into one snapshot and calls
 * rebuild only when it differs from the last one drawn. The controls write straight to the two
 * models, and the page redraws from what the models then report.
 */
#include "views/settings/project_settings_page.h"

#include "model/settings/capture_preferences.h"
#include "model/settings/settings_host.h"
#include "views/common/form_section.h"
#include "views/common/limited_label.h"
#include "views/common/status_text.h"
#include "views/common/text_styles.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace glimmerpad {

namespace {

// Goes from the last index down, because takeAt moves the later items forward and a rising index
// would skip some of them.
void clearRows(QVBoxLayout* rows, QWidget* keep) {
    for (int i = rows->count() - 1; i >= 0; --i) {
        QLayoutItem* item = rows->itemAt(i);
        if (item->widget() == keep) continue;
        rows->takeAt(i);
        // Deletion waits for the event loop, since a rebuild can start from a click on one of
        // these very widgets, which must outlive its own signal. The layout item does not own the
        // widget and is deleted separately.
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
}

// A project's name beside its controls: wrapped whole within the room the
// controls leave, a name without a blank too, so that no name pushes them
// out of the window.
QWidget* projectName(const QString& name) {
    WrappedMessageLabel* label = makeMessageLabel(TextStyle::body);
    label->setMessage(name);
    return label;
}

// A line of a project's name and its controls, each control as wide as its
// text needs.
QHBoxLayout* projectLine(const QString& name, std::initializer_list<QWidget*> controls) {
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    // The stretch of 1 gives the name all the room that the controls, at stretch 0, leave over.
    line->addWidget(projectName(name), 1, Qt::AlignVCenter);
    for (QWidget* control : controls) line->addWidget(control, 0, Qt::AlignVCenter);
    return line;
}

}  // namespace

QString ProjectSettingsPage::slotTitle(int slot) {
    return slot == 0 ? QStringLiteral("지정 안 함") : QStringLiteral("Ctrl+Alt+Super+%1").arg(slot);
}

ProjectSettingsPage::ProjectSettingsPage(SettingsHost& host, CapturePreferences& preferences, QWidget* parent)
    : QWidget(parent), host_(host), preferences_(preferences) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    folders_ = new FormSection(QStringLiteral("프로젝트별 문서 저장 위치"), this);
    shortcuts_ = new FormSection(QStringLiteral("프로젝트별 캡처"), this);
    // The returned row is kept so that rebuild can spare it when it clears the section.
    shortcutNote_ = shortcuts_->addRow(makeText(
        QStringLiteral("프로젝트로 전환한 뒤 영역·창·전체 화면을 고르는 통합 캡처를 시작합니다."), TextStyle::secondary));
    layout->addWidget(folders_);
    layout->addWidget(shortcuts_);
    layout->addStretch(1);
    connect(&host_, &SettingsHost::changed, this, &ProjectSettingsPage::refresh);
    connect(&preferences_, &CapturePreferences::changed, this, &ProjectSettingsPage::refresh);
    refresh();
}

void ProjectSettingsPage::refresh() {
    // The export folder is compared although rebuild never reads it from the snapshot, so a change
    // of it alone still redraws the path lines.
    Shown now{host_.projects(), preferences_.projectFolders(), preferences_.exportFolder(), host_.shortcutSlots(),
              host_.canEditShortcuts()};
    // An empty shown_ equals no snapshot, so the first call always draws. Later, a notice that
    // changes nothing here leaves the rows alone and does not destroy a picker whose list is open.
    if (shown_ == now) return;
    shown_ = std::move(now);
    rebuild();
}

void ProjectSettingsPage::rebuild() {
    clearRows(folders_->rows(), nullptr);
    clearRows(shortcuts_->rows(), shortcutNote_);
    // Hides the folder rows' holder when there are no projects. The shortcut section stays, as it
    // still has its note.
    folders_->rows()->parentWidget()->setVisible(!shown_->projects.isEmpty());

    for (const quillstone::Project& project : shown_->projects) {
        auto* block = new QWidget;
        auto* blockLayout = new QVBoxLayout(block);
        blockLayout->setContentsMargins(0, 0, 0, 0);
        blockLayout->setSpacing(6);
        auto* choose = new QPushButton(QStringLiteral("위치 선택…"));
        // The id is captured by value, because the next refresh replaces the snapshot that
        // `project` refers into.
        connect(choose, &QPushButton::clicked, this, [this, id = project.id] { preferences_.chooseProjectFolder(id); });
        QPushButton* useDefault = nullptr;
        // Only a project with a folder of its own gets the button that goes back to the default.
        if (shown_->folders.contains(project.id)) {
            useDefault = new QPushButton(QStringLiteral("기본 위치 사용"));
            connect(useDefault, &QPushButton::clicked, this, [this, id = project.id] { preferences_.useDefaultFolder(id); });
        }
        blockLayout->addLayout(useDefault ? projectLine(project.name, {choose, useDefault})
                                          : projectLine(project.name, {choose}));
        auto* folder = new LimitedLabel(2);
        QFont font = folder->font();
        font.setPixelSize(11);
        folder->setFont(font);
        folder->setColor(secondaryTextColor(this));
        const QString path = preferences_.folder(project.id);
        folder->setText(path.isEmpty() ? QStringLiteral("앱 보관함") : path);
        blockLayout->addWidget(folder);
        folders_->addRow(block);

        auto* picker = new QComboBox;
        // Slots go in from 0 to 9 in order, so an item's index is its slot number: slot 3 is index
        // 3 and reads "Ctrl+Alt+Super+3". The selection below and the handler both rely on this. A
        // project without an entry gets 0.
        for (int slot = 0; slot <= 9; ++slot) picker->addItem(slotTitle(slot), slot);
        picker->setCurrentIndex(shown_->shortcutSlots.value(project.id, 0));
        picker->setEnabled(shown_->canEdit);
        picker->setAccessibleName(project.name);
        // `activated` comes from the user's choice only, so setting the index in code does not
        // call back here. The picker is held weakly because setShortcut can lead to a rebuild that
        // discards it.
        connect(picker, &QComboBox::activated, this, [this, id = project.id, picker = QPointer<QComboBox>(picker)](int index) {
            host_.setShortcut(id, index);
            // A refused change leaves the slot in force, which is what shows.
            if (picker) picker->setCurrentIndex(host_.shortcutSlots().value(id, 0));
        });
        auto* slotLine = new QWidget;
        slotLine->setLayout(projectLine(project.name, {picker}));
        shortcuts_->addRow(slotLine);
    }
}

}  // namespace glimmerpad
