#pragma once

#include "backup/library_locations.h"
#include "backup/preview_retention.h"
#include "model/settings/shortcut_command.h"
#include "store/records.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <map>
#include <optional>

namespace glimmerpad {

class RetentionPreferences;

// What the settings window and its sections read of, and ask of, the
// application's notebook state: the library, backups, project shortcut slots
// and preview upkeep. The notebook model implements it (or an adapter over
// it); `changed()` fires whenever any of these values changes. GUI thread.
class SettingsHost : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The last failure, as every page shows it (a capture's failure is not
    // among them: it is shown where the capture was asked).
    virtual std::optional<QString> errorMessage() const = 0;
    // Whether that failure is the refusal of a backup, a restore or a change
    // of library: it belongs to the page that offers those ("일반") alone.
    // Any other is shown under every page.
    virtual bool isLibrariesError() const = 0;
    // The status of a backup or restore, for the library section alone.
    virtual std::optional<QString> statusMessage() const = 0;
    virtual bool isBackingUp() const = 0;
    virtual bool canManageBackup() const = 0;
    virtual QList<quillstone::Project> projects() const = 0;
    virtual QList<quillstone::LibraryLocation> libraries() const = 0;
    virtual QString currentLibraryID() const = 0;

    // Capture shortcuts: a letter per command ("" none), a slot per project
    // (0 none, 1 to 9).
    virtual bool canEditShortcuts() const = 0;
    virtual std::map<ShortcutCommand, QString> globalShortcutKeys() const = 0;
    virtual QHash<QString, int> shortcutSlots() const = 0;
    virtual std::optional<QString> shortcutMessage() const = 0;
    virtual std::optional<QString> shortcutStatusMessage() const = 0;

    // Preview upkeep and the folders the storage policy shows.
    virtual std::optional<QString> libraryDirectory() const = 0;
    virtual std::optional<QString> previewCacheDirectory() const = 0;
    virtual std::optional<QString> lastDocumentExportParent() const = 0;
    virtual bool isMaintainingPreviews() const = 0;
    virtual std::optional<quillstone::PreviewRetentionReport> previewRetentionReport() const = 0;
    virtual std::optional<QString> retentionMessage() const = 0;
    virtual std::optional<QString> retentionError() const = 0;
    virtual RetentionPreferences& retentionPreferences() const = 0;

    virtual void selectLibrary(const QString& libraryID) = 0;
    virtual void chooseBackup(bool projectOnly) = 0;
    virtual void chooseRestore() = 0;
    virtual void setGlobalShortcut(ShortcutCommand command, const QString& key) = 0;
    virtual void setShortcut(const QString& projectID, int slot) = 0;
    virtual void retryShortcuts() = 0;
    virtual void resetShortcuts() = 0;
    virtual void refreshPreviewRetention() = 0;
    virtual void cleanOldPreviews() = 0;
    virtual void cancelPreviewMaintenance() = 0;
    virtual void revealLibraryDirectory() = 0;
    virtual void revealDocumentExportDirectory() = 0;

signals:
    void changed();
};

}  // namespace glimmerpad
