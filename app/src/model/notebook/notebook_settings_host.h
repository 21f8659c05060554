#pragma once

#include "model/settings/settings_host.h"

#include <QPointer>

namespace glimmerpad {

class NotebookModel;

// The settings window's view of the notebook model: every value is read from
// the model at each call and the model's changed() is passed on. Operations
// the model does not offer are left without effect. The model must outlive
// the host; GUI thread only.
class NotebookSettingsHost final : public SettingsHost {
    Q_OBJECT

public:
    NotebookSettingsHost(NotebookModel& model, RetentionPreferences& retention, QObject* parent = nullptr);

    std::optional<QString> errorMessage() const override;
    bool isLibrariesError() const override;
    std::optional<QString> statusMessage() const override;
    bool isBackingUp() const override;
    bool canManageBackup() const override;
    QList<quillstone::Project> projects() const override;
    QList<quillstone::LibraryLocation> libraries() const override;
    QString currentLibraryID() const override;

    bool canEditShortcuts() const override;
    std::map<ShortcutCommand, QString> globalShortcutKeys() const override;
    QHash<QString, int> shortcutSlots() const override;
    std::optional<QString> shortcutMessage() const override;
    std::optional<QString> shortcutStatusMessage() const override;

    std::optional<QString> libraryDirectory() const override;
    std::optional<QString> previewCacheDirectory() const override;
    std::optional<QString> lastDocumentExportParent() const override;
    bool isMaintainingPreviews() const override;
    std::optional<quillstone::PreviewRetentionReport> previewRetentionReport() const override;
    std::optional<QString> retentionMessage() const override;
    std::optional<QString> retentionError() const override;
    RetentionPreferences& retentionPreferences() const override { return retention_; }

    void selectLibrary(const QString& libraryID) override;
    void chooseBackup(bool projectOnly) override;
    void chooseRestore() override;
    void setGlobalShortcut(ShortcutCommand command, const QString& key) override;
    void setShortcut(const QString& projectID, int slot) override;
    void retryShortcuts() override;
    void resetShortcuts() override;
    void refreshPreviewRetention() override;
    void cleanOldPreviews() override;
    void cancelPreviewMaintenance() override;
    void revealLibraryDirectory() override;
    void revealDocumentExportDirectory() override;

private:
    NotebookModel& model_;
    RetentionPreferences& retention_;
};

}  // namespace glimmerpad
