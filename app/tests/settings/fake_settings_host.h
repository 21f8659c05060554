/*
 * Answers each settings query from a plain field and turns each command into a line of text, so a
 * view can be tested without the work behind it. A test fills the fields, calls `publish()` to
 * emit `changed()`, acts on the widgets and then compares `calls`. Commands only record: none of
 * them changes a field, so a result the view should react to has to be set by the test. The free
 * functions search the whole subtree of a given root, which may be a page, a sheet or a single
 * row.
 */
#pragma once

// A settings host with plain fields, for the settings view tests.
#include "model/settings/retention_preferences.h"
#include "model/settings/settings_host.h"
#include "views/common/limited_label.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>

namespace settingstest {

struct FakeSettingsHost : glimmerpad::SettingsHost {
    // Must stay ahead of `settings` and `retention`. Members are built in this order and destroyed
    // in reverse, so the folder exists when the ini path is taken and is removed only after
    // QSettings has written its file.
    QTemporaryDir dir;
    QSettings settings{dir.filePath(QStringLiteral("Glimmerpad.ini")), QSettings::IniFormat};
    glimmerpad::RetentionPreferences retention{settings};

    std::optional<QString> error;
    bool librariesError = false;
    std::optional<QString> status;
    bool backingUp = false;
    bool canManage = true;
    QList<quillstone::Project> projectList;
    QList<quillstone::LibraryLocation> libraryList{{QStringLiteral("default"), QStringLiteral("기본 보관함"), QString()}};
    QString libraryID = QStringLiteral("default");
    bool canEdit = true;
    // The underscore keeps the name clear of Qt's `slots` keyword macro, which would otherwise
    // erase it.
    QHash<QString, int> slots_;
    std::map<glimmerpad::ShortcutCommand, QString> keys;
    std::optional<QString> shortcutMessageText;
    std::optional<QString> shortcutStatusText;
    std::optional<QString> libraryFolder;
    std::optional<QString> cacheFolder;
    std::optional<QString> documentFolder;
    bool maintaining = false;
    std::optional<quillstone::PreviewRetentionReport> report;
    std::optional<QString> retentionMessageText;
    std::optional<QString> retentionErrorText;
    // Commands in the order they arrived, with arguments after colons: `setShortcut("p1", 2)` adds
    // "setShortcut:p1:2". Nothing here empties the list, so a test that compares it twice sees the
    // earlier entries again.
    QStringList calls;

    std::optional<QString> errorMessage() const override { return error; }
    bool isLibrariesError() const override { return librariesError; }
    std::optional<QString> statusMessage() const override { return status; }
    bool isBackingUp() const override { return backingUp; }
    bool canManageBackup() const override { return canManage; }
    QList<quillstone::Project> projects() const override { return projectList; }
    QList<quillstone::LibraryLocation> libraries() const override { return libraryList; }
    QString currentLibraryID() const override { return libraryID; }
    bool canEditShortcuts() const override { return canEdit; }
    QHash<QString, int> shortcutSlots() const override { return slots_; }
    std::map<glimmerpad::ShortcutCommand, QString> globalShortcutKeys() const override { return keys; }
    std::optional<QString> shortcutMessage() const override { return shortcutMessageText; }
    std::optional<QString> shortcutStatusMessage() const override { return shortcutStatusText; }
    std::optional<QString> libraryDirectory() const override { return libraryFolder; }
    std::optional<QString> previewCacheDirectory() const override { return cacheFolder; }
    std::optional<QString> lastDocumentExportParent() const override { return documentFolder; }
    bool isMaintainingPreviews() const override { return maintaining; }
    std::optional<quillstone::PreviewRetentionReport> previewRetentionReport() const override { return report; }
    std::optional<QString> retentionMessage() const override { return retentionMessageText; }
    std::optional<QString> retentionError() const override { return retentionErrorText; }
    glimmerpad::RetentionPreferences& retentionPreferences() const override {
        // The interface asks for a mutable reference from a const method. The cast is well defined
        // as long as the host object itself is not declared const, because `retention` is an
        // ordinary member.
        return const_cast<glimmerpad::RetentionPreferences&>(retention);
    }

    void selectLibrary(const QString& id) override { calls << "selectLibrary:" + id; }
    void chooseBackup(bool projectOnly) override { calls << (projectOnly ? "backupProject" : "backupAll"); }
    void chooseRestore() override { calls << "restore"; }
    void setGlobalShortcut(glimmerpad::ShortcutCommand command, const QString& key) override {
        // Passing both values to one `arg()` call fills the markers in a single pass, so a percent
        // sign inside `key` is not taken for another marker.
        calls << QStringLiteral("setGlobalShortcut:%1:%2").arg(glimmerpad::shortcutCommandName(command), key);
    }
    void setShortcut(const QString& projectID, int slot) override {
        calls << QStringLiteral("setShortcut:%1:%2").arg(projectID).arg(slot);
    }
    void retryShortcuts() override { calls << "retryShortcuts"; }
    void resetShortcuts() override { calls << "resetShortcuts"; }
    void refreshPreviewRetention() override { calls << "refreshPreviewRetention"; }
    void cleanOldPreviews() override { calls << "cleanOldPreviews"; }
    void cancelPreviewMaintenance() override { calls << "cancelPreviewMaintenance"; }
    void revealLibraryDirectory() override { calls << "revealLibrary"; }
    void revealDocumentExportDirectory() override { calls << "revealDocuments"; }

    // Assigning a field notifies nobody; call this after a group of changes so listeners see them
    // together.
    void publish() { emit changed(); }
};

// The buttons of `root` with exactly this text.
template <class Button = QAbstractButton>
Button* buttonNamed(const QWidget* root, const QString& text) {
    // The comparison covers the whole text, including a trailing "…", and takes hidden buttons
    // too. The first match wins, so pair this with `shows()` when visibility matters.
    for (Button* button : root->findChildren<Button*>())
        if (button->text() == text) return button;
    return nullptr;
}

// `isVisibleTo` asks whether the widget would be visible if `root` were shown, so this works on a
// root that was never shown. A null widget counts as not shown, which lets a failed
// `buttonNamed()` lookup be passed straight in.
inline bool shows(const QWidget* root, const QWidget* widget) { return widget && widget->isVisibleTo(root); }

// Whether a label with this text is visible within `root`.
inline bool showsText(const QWidget* root, const QString& text) {
    // A hidden label with the same text does not end the search; a later visible one still counts.
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (label->text() == text && label->isVisibleTo(root)) return true;
    return false;
}

inline void pressKey(QWidget* widget, int key) {
    // Only the press is sent, without a release or modifiers. `sendEvent` delivers it before
    // returning and does not take ownership, so the event can live on the stack.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

}  // namespace settingstest
