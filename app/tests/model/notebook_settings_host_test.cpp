#include "model/notebook/notebook_settings_host.h"
#include "model/settings/retention_preferences.h"
#include "model_fixture.h"

#include <QSettings>
#include <QSignalSpy>

using namespace modeltest;

TEST(NotebookSettingsHost, ReadsTheModelAtEachCallAndPassesOnItsChangesAndLibrarySwitch) {
    Fixture f;
    auto model = f.open();
    QSettings defaults(f.temp.filePath("Glimmerpad.ini"), QSettings::IniFormat);
    RetentionPreferences retention(defaults);
    NotebookSettingsHost host(*model, retention);
    QSignalSpy changed(&host, &SettingsHost::changed);

    ASSERT_EQ(host.projects().size(), 1);
    EXPECT_EQ(host.projects().front().id, model->projects().front().id);
    EXPECT_EQ(host.libraries(), model->libraries());
    EXPECT_EQ(host.currentLibraryID(), model->currentLibraryID());
    EXPECT_EQ(host.libraryDirectory(), model->dataDirectory());
    EXPECT_EQ(host.previewCacheDirectory(), model->previewCacheDirectory());
    EXPECT_EQ(&host.retentionPreferences(), &retention);
    EXPECT_EQ(host.canManageBackup(), model->canManageBackup());

    model->setErrorMessage(QStringLiteral("저장하지 못했습니다."));
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(host.errorMessage(), QStringLiteral("저장하지 못했습니다."));
    // A capture's failure belongs where the capture was asked: the settings
    // pages leave it out, until the same text comes from elsewhere.
    const QString noRegion = QStringLiteral("캡처하지 못했습니다. 먼저 영역을 한 번 캡처해 주세요.");
    model->testAccess().setCaptureErrorMessage(noRegion);
    EXPECT_EQ(model->errorMessage(), noRegion);
    EXPECT_EQ(host.errorMessage(), std::nullopt);
    model->setErrorMessage(noRegion);
    EXPECT_EQ(host.errorMessage(), noRegion);
    model->testAccess().setCaptureErrorMessage(noRegion);
    EXPECT_EQ(host.errorMessage(), std::nullopt);
    model->setErrorMessage(std::nullopt);
    EXPECT_EQ(host.errorMessage(), std::nullopt);
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    // The library section's status line is for backups and restores: a
    // capture's status is not its business.
    model->testAccess().setStatusMessage(QStringLiteral("캡처를 취소했습니다."));
    EXPECT_EQ(host.statusMessage(), std::nullopt);

    model->enableShortcuts();
    EXPECT_TRUE(host.canEditShortcuts());
    EXPECT_EQ(host.globalShortcutKeys(), model->globalShortcutKeys());
    EXPECT_EQ(host.shortcutSlots(), model->shortcutSlots());

    // A library restored beside the default one is opened through the host.
    const QString id = quillstone::newIdentifier();
    QDir().mkpath(f.root + "/restored/" + id);
    { NotebookStore store(f.root + "/restored/" + id + "/notebook.sqlite"); }
    model->setErrorMessage(std::nullopt);
    host.selectLibrary(id);
    EXPECT_EQ(host.errorMessage(), std::nullopt);
    EXPECT_EQ(host.currentLibraryID(), id);
    EXPECT_EQ(host.libraryDirectory(), f.root + "/restored/" + id);
}
