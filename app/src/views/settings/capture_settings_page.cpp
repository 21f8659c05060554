/*
 * Edits the window-shadow preference and the global capture shortcuts, and redraws both from their
 * owners. User input goes straight to CapturePreferences or SettingsHost; the changed() signal of
 * either leads to refresh(), which reads the values back, so a picker ends up showing the key in
 * force rather than the one clicked. The pickers are built once, in the order of
 * allShortcutCommands, and refresh() depends on that order. Resetting the shortcuts goes through a
 * confirmation box that answers later, by signal.
 */
#include "views/settings/capture_settings_page.h"

#include "model/settings/capture_preferences.h"
#include "model/settings/global_shortcuts.h"
#include "model/settings/shortcut_command.h"
#include "model/settings/settings_host.h"
#include "views/common/form_section.h"
#include "views/common/status_text.h"
#include "views/common/text_styles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace glimmerpad {

CaptureSettingsPage::CaptureSettingsPage(SettingsHost& host, CapturePreferences& preferences, QWidget* parent)
    : QWidget(parent), host_(host), preferences_(preferences) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);

    auto* window = new FormSection(QStringLiteral("창 캡처"), this);
    shadow_ = new QCheckBox(QStringLiteral("창 그림자 포함"));
    connect(shadow_, &QCheckBox::clicked, this, [this](bool on) { preferences_.setIncludesWindowShadow(on); });
    window->addRow(shadow_);
    window->addRow(makeText(QStringLiteral("다음 창 캡처부터 적용합니다."), TextStyle::captionSecondary));
    layout->addWidget(window);

    auto* shortcuts = new FormSection(QStringLiteral("캡처 단축키"), this);
    for (const ShortcutCommand command : allShortcutCommands) {
        auto* picker = new QComboBox;
        // The title is only what the user reads; the bare key travels as the item's data, and both
        // the handler below and refresh() work with that data.
        for (const QString& key : GlobalShortcuts::keyChoices()) picker->addItem(keyTitle(key), key);
        picker->setAccessibleName(shortcutCommandTitle(command));
        // activated() is emitted for a choice by the user, not for setCurrentIndex(), so refresh()
        // can move the selection without setting a shortcut again. The lambda copies command and
        // picker because both are loop variables.
        connect(picker, &QComboBox::activated, this, [this, command, picker](int index) {
            host_.setGlobalShortcut(command, picker->itemData(index).toString());
            refresh();  // a refused key leaves the one in force, which is what shows
        });
        // On Linux a screen reader names a drop-down by its value and reads
        // the label it is given through the label's buddy relation.
        QLabel* title = makeText(shortcutCommandTitle(command), TextStyle::body);
        title->setBuddy(picker);
        shortcuts->addLine({title, picker}, true);
        // The position in pickers_ must equal the position in allShortcutCommands: refresh() finds
        // a picker's command by index alone.
        pickers_ << picker;
    }
    shortcuts->addRow(makeText(QStringLiteral("키 문자는 영문 키보드 위치 기준입니다."), TextStyle::captionSecondary));
    auto* retry = new QPushButton(QStringLiteral("단축키 다시 등록"));
    reset_ = new QPushButton(QStringLiteral("단축키 초기화…"));
    connect(retry, &QPushButton::clicked, this, [this] { host_.retryShortcuts(); });
    connect(reset_, &QPushButton::clicked, this, &CaptureSettingsPage::confirmShortcutReset);
    shortcuts->addLine({retry, reset_});
    // A refusal of the shortcuts may name the settings file: it wraps within the page.
    message_ = makeMessageLabel(TextStyle::error);
    // Copies the label's font and changes only its size, so the other font attributes of the error
    // style stay.
    message_->setFont([&] {
        QFont font = message_->font();
        font.setPixelSize(11);
        return font;
    }());
    status_ = makeMessageLabel(TextStyle::captionSecondary);
    shortcuts->addRow(message_);
    shortcuts->addRow(status_);
    layout->addWidget(shortcuts);

    connect(&host_, &SettingsHost::changed, this, &CaptureSettingsPage::refresh);
    connect(&preferences_, &CapturePreferences::changed, this, &CaptureSettingsPage::refresh);
    refresh();
}

// For the key "K" this gives "Ctrl+Alt+Super+K"; the modifiers are part of the title only, never
// of the stored key.
QString CaptureSettingsPage::keyTitle(const QString& key) {
    return key.isEmpty() ? QStringLiteral("지정 안 함") : QStringLiteral("Ctrl+Alt+Super+") + key;
}

void CaptureSettingsPage::refresh() {
    shadow_->setChecked(preferences_.includesWindowShadow());
    const std::map<ShortcutCommand, QString> keys = host_.globalShortcutKeys();
    for (qsizetype i = 0; i < pickers_.size(); ++i) {
        const ShortcutCommand command = allShortcutCommands[std::size_t(i)];
        const auto found = keys.find(command);
        // A command the host has no entry for shows its default key instead of a blank picker.
        const QString key = found != keys.end() ? found->second : shortcutCommandDefaultKey(command);
        // findData() gives -1 for a key that is not among the choices, and the picker then shows
        // no selection.
        pickers_[i]->setCurrentIndex(pickers_[i]->findData(key));
        pickers_[i]->setEnabled(host_.canEditShortcuts());
    }
    // The reset button follows the permission for managing backups, while the pickers follow the
    // one for editing shortcuts, so one can be enabled without the other.
    reset_->setEnabled(host_.canManageBackup());
    const std::optional<QString> message = host_.shortcutMessage();
    message_->setVisible(message.has_value());
    message_->setMessage(message.value_or(QString()));
    const std::optional<QString> status = host_.shortcutStatusMessage();
    status_->setVisible(status.has_value());
    status_->setMessage(status.value_or(QString()));
}

// The box is created on the heap because open() returns at once, while the box is still on screen;
// WA_DeleteOnClose frees it when it closes.
void CaptureSettingsPage::confirmShortcutReset() {
    auto* box = new QMessageBox(window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("shortcutResetConfirmation"));
    box->setWindowTitle(QStringLiteral("글리머패드"));
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setText(QStringLiteral("단축키를 기본값으로 초기화할까요?"));
    box->setInformativeText(QStringLiteral(
        "기본 캡처 키로 되돌리고 프로젝트별 단축키를 해제합니다. 기존 설정 사본과 캡처·메모는 보존합니다."));
    box->setTextFormat(Qt::PlainText);
    QPushButton* confirm = box->addButton(QStringLiteral("단축키 초기화"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("취소"), QMessageBox::RejectRole);
    // Cancel is the default as well as the escape button, so pressing Return straight away resets
    // nothing.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // The page is the context object, so the connection ends with the page. The handler compares
    // button pointers: closing the box by any button but the confirming one changes nothing.
    connect(box, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton* button) {
        if (button == confirm) host_.resetShortcuts();
    });
    box->open();
}

}  // namespace glimmerpad
