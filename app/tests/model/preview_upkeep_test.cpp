/*
 * Tests the inspection and cleaning of cached preview files, which NotebookModel runs as a
 * background job. UpkeepFixture puts a second work beside the selected one and plants preview
 * files of chosen size and age. The tests start a job through the model, wait with settle() and
 * compare the report, the messages and the files left on disk. Further cases cover requests made
 * while the model is busy, cancelling, a model destroyed during a job, a failed walk and the
 * cleaning that follows a restore.
 */
#include "annotation/preview_cache.h"
#include "backup/preview_retention.h"
#include "model/library/preview_maintenance_job.h"
#include "model/settings/retention_preferences.h"
#include "model_fixture.h"
#include "settings_test_support.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "test_images.h"

#include <QDirIterator>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>

using namespace modeltest;
using quillstone::PreviewRetentionReport;

namespace {

constexpr std::int64_t kDay = 86400;

// A model over a library with a second, completed work whose previews may go
// and the selected work whose previews stay.
struct UpkeepFixture {
    Fixture f;
    settingstest::TemporarySettings settings;
    // Declared before the model, which is given a plain pointer to it, so that it is destroyed
    // after the model.
    RetentionPreferences retention{*settings.settings};
    std::unique_ptr<NotebookModel> model;
    quillstone::Work done;

    UpkeepFixture() {
        NotebookServices s = f.services();
        s.retentionPreferences = &retention;
        model = std::make_unique<NotebookModel>(std::move(s));
        done = model->store()->createWork(*model->selectedProjectID(), QStringLiteral("끝난 작업"));
        // Sets the store's selection to the work the model shows, whatever createWork did to it,
        // so that the new work is the unselected one.
        model->store()->selectWork(*model->selectedWorkID());
    }

    // A capture saved into `workID`, completed unless `open`.
    quillstone::CaptureItem capture(const QString& workID, bool finished = true) {
        const quillstone::CaptureTicket ticket = quillstone::CaptureJournal(*model->store()).beginCapture(workID);
        const quillstone::CaptureItem item =
            model->storage()->save(quillstone::testing::solidPng(16, 16, qRgb(1, 2, 3)), ticket);
        if (finished) model->store()->finalize(item.id);
        return item;
    }

    // A preview of `item` of `bytes` bytes last used `ageDays` ago.
    QString preview(const quillstone::CaptureItem& item, std::int64_t ageDays, int bytes = 1000) {
        const QString folder = quillstone::PreviewCache::cacheDirectory(model->storage()->root(), *item.assetID);
        QDir().mkpath(folder);
        QString name;
        // Four numbers of 16 hex digits make a name of 64 characters. The padding restores leading
        // zeros that QString::number drops; without it a name would now and then come out shorter.
        for (int i = 0; i < 4; ++i)
            name += QString::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, '0');
        const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
        // Filler, not a real PNG: the upkeep counts and removes these files without decoding them.
        writeFile(path, QByteArray(bytes, 'p'));
        const timespec used{static_cast<time_t>(QDateTime::currentSecsSinceEpoch() - ageDays * kDay), 0};
        // The access time comes first and the modification time second. Both get the same moment,
        // so the age is the same by either. This has to follow the write, which sets the times
        // anew.
        const timespec times[2] = {used, used};
        EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
        return path;
    }

    // Also true at once when no job was started, so it does not prove that one ran.
    bool settle() { return settingstest::waitFor([&] { return !model->isMaintainingPreviews(); }); }
};

// The niceness of the process's threads other than the calling one.
QList<int> otherThreadNiceness() {
    QList<int> result;
    const QString self = QString::number(::gettid());
    QDirIterator tasks(QStringLiteral("/proc/self/task"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (tasks.hasNext()) {
        const QString task = tasks.next();
        if (QFileInfo(task).fileName() == self) continue;
        QFile stat(task + QStringLiteral("/stat"));
        // A thread can end between the listing and the open; it is then left out.
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        // Fields after the command name, which ends with the last ')': the niceness is field 19.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // The text after the ')' and its space begins with field 3, so field 19 has index 19 - 3 =
        // 16. The command name may itself contain spaces or brackets, which is why the split
        // starts behind it.
        if (fields.size() > 16) result.append(fields[16].toInt());
    }
    return result;
}

}  // namespace

TEST(PreviewUpkeep, InspectionAndCleaningKeepWhatTheLibraryStillNeeds) {
    UpkeepFixture c;
    const quillstone::CaptureItem finished = c.capture(c.done.id);
    const quillstone::CaptureItem pinned = c.capture(c.done.id);
    const quillstone::CaptureItem current = c.capture(*c.model->selectedWorkID(), false);
    // The three files that may go: 1000 + 500 + 1500 = 3000 bytes, the total the report below must
    // give.
    const QStringList old = {c.preview(finished, 40), c.preview(finished, 40, 500), c.preview(finished, 91, 1500)};
    // The three that must stay: this one was used a day ago and counts as recent, while the
    // previews of the pinned item and of the selected work count as protected despite their 40
    // days.
    const QString recent = c.preview(finished, 1);
    const QString kept = c.preview(pinned, 40);
    const QString selected = c.preview(current, 40);
    c.model->pinImage(pinned.id);
    ASSERT_EQ(c.f.factory->pins->pinnedItemIDs(), QStringList{pinned.id});

    // Automatic cleanup switched off: nothing starts.
    c.model->runAutomaticPreviewCleanup();
    EXPECT_FALSE(c.model->isMaintainingPreviews());
    EXPECT_FALSE(c.model->retentionMessage());

    c.model->refreshPreviewRetention();
    // The flag and the message are set before the call returns, so they can be read without
    // waiting. The result comes only after settle().
    EXPECT_TRUE(c.model->isMaintainingPreviews());
    EXPECT_EQ(c.model->retentionMessage(), QStringLiteral("미리보기 보관 상태 확인 중"));
    ASSERT_TRUE(c.settle());
    EXPECT_EQ(c.model->retentionMessage(), QStringLiteral("미리보기 보관 상태를 확인했습니다."));
    EXPECT_FALSE(c.model->retentionError());
    PreviewRetentionReport inspected;
    inspected.eligibleFiles = 3;
    inspected.eligibleBytes = 3000;
    inspected.protectedFiles = 2;
    inspected.recentFiles = 1;
    EXPECT_EQ(c.model->previewRetentionReport(), inspected);
    // An inspection only counts; the files it calls eligible are still there.
    for (const QString& path : old) EXPECT_TRUE(QFile::exists(path));

    c.retention.setAutomaticCleanup(true);
    c.model->runAutomaticPreviewCleanup();
    EXPECT_EQ(c.model->retentionMessage(), QStringLiteral("오래된 미리보기 정리 중"));
    // The inspection's report is cleared as the cleaning starts, so it can't be taken for the new
    // result.
    EXPECT_FALSE(c.model->previewRetentionReport());
    ASSERT_TRUE(c.settle());
    EXPECT_EQ(c.model->retentionMessage(),
              QStringLiteral("미리보기 3개(3.0 kB)를 정리했습니다. 원본과 메모는 그대로입니다."));
    EXPECT_FALSE(c.model->retentionError());
    ASSERT_TRUE(c.model->previewRetentionReport());
    EXPECT_EQ(c.model->previewRetentionReport()->removedFiles, 3);
    for (const QString& path : old) EXPECT_FALSE(QFile::exists(path));
    for (const QString& path : {recent, kept, selected}) EXPECT_TRUE(QFile::exists(path));
    // The originals stay.
    EXPECT_TRUE(QFile::exists(c.model->storage()->originalPath(*finished.assetID)));

    // A cleaning with nothing left to remove.
    c.model->cleanOldPreviews();
    ASSERT_TRUE(c.settle());
    EXPECT_EQ(c.model->retentionMessage(),
              QStringLiteral("미리보기 0개(0 바이트)를 정리했습니다. 원본과 메모는 그대로입니다."));
}

TEST(PreviewUpkeep, RequestsAreIgnoredWhileOtherWorkRunsOrAWindowIsOpen) {
    UpkeepFixture c;
    NotebookModel::TestAccess access = c.model->testAccess();
    // Each entry switches one busy state on and off again, so that every gate is tested by itself.
    const std::vector<std::pair<const char*, std::function<void(bool)>>> gates = {
        {"capture", [&](bool on) { access.setCapturing(on); }},
        {"import", [&](bool on) { access.setImporting(on); }},
        {"backup", [&](bool on) { access.setBackingUp(on); }},
        {"export", [&](bool on) { access.setExporting(on); }},
        {"import sheet",
         [&](bool on) { access.workflows().importDraft = on ? std::make_shared<fakes::FakeWorkflow>() : nullptr; }},
        {"editor",
         [&](bool on) { access.workflows().annotationEditor = on ? std::make_shared<fakes::FakeWorkflow>() : nullptr; }},
    };
    for (const auto& [name, set] : gates) {
        SCOPED_TRACE(name);
        set(true);
        // Both kinds of request are dropped without a message, so the user's view does not change.
        c.model->cleanOldPreviews();
        c.model->refreshPreviewRetention();
        EXPECT_FALSE(c.model->isMaintainingPreviews());
        EXPECT_FALSE(c.model->retentionMessage());
        set(false);
    }
}

TEST(PreviewUpkeep, ACancelledJobEndsIdleWithoutAReportAndASecondRequestWaitsForNothing) {
    UpkeepFixture c;
    const quillstone::CaptureItem finished = c.capture(c.done.id);
    const QString old = c.preview(finished, 40);
    // The walk waits for the library while this holds it, so the cancel
    // arrives before any file is looked at.
    c.model->store()->database().write([&](quillstone::db::Transaction&) {
        c.model->cleanOldPreviews();
        // Waits until a thread with the job's niceness exists, so that the cancel meets a walk
        // that has started and not one still to come.
        EXPECT_TRUE(settingstest::waitFor([] { return otherThreadNiceness().contains(PreviewMaintenanceJob::kNiceness); }))
            << "the walk runs at a lowered priority";
        // A request during a job is dropped: the text stays that of the cleaning and does not
        // change to that of an inspection.
        c.model->refreshPreviewRetention();
        EXPECT_EQ(c.model->retentionMessage(), QStringLiteral("오래된 미리보기 정리 중"));
        // Only asks the job to stop. The walk is waiting for the transaction held here, so
        // settle() has to come after the transaction ends; inside it the wait could not succeed.
        c.model->cancelPreviewMaintenance();
    });
    ASSERT_TRUE(c.settle());
    EXPECT_EQ(c.model->retentionMessage(),
              QStringLiteral("미리보기 처리를 중단했습니다. 이미 정리한 미리보기는 필요할 때 다시 만듭니다."));
    EXPECT_FALSE(c.model->previewRetentionReport());
    EXPECT_FALSE(c.model->retentionError());
    EXPECT_TRUE(QFile::exists(old));
    // Without a job, cancelling changes nothing; a new job can start.
    c.model->cancelPreviewMaintenance();
    c.model->cleanOldPreviews();
    ASSERT_TRUE(c.settle());
    EXPECT_FALSE(QFile::exists(old));
}

// Under the sanitizers: the walk neither outlives the model nor reports to it
// once it is gone.
TEST(PreviewUpkeep, AModelGoingAwayStopsAndJoinsItsJob) {
    UpkeepFixture c;
    const quillstone::CaptureItem finished = c.capture(c.done.id);
    // Many files make it likely that the walk is still busy when the model goes.
    for (int i = 0; i < 50; ++i) c.preview(finished, 40);
    c.model->cleanOldPreviews();
    ASSERT_TRUE(c.model->isMaintainingPreviews());
    c.model.reset();
    // Delivers whatever the job had already queued, so a report to the destroyed model would show
    // up here.
    QCoreApplication::processEvents();
    // Checked without waiting: the thread must have been joined by the time reset() returned.
    EXPECT_TRUE(otherThreadNiceness().count(PreviewMaintenanceJob::kNiceness) == 0);
}

TEST(PreviewUpkeep, AFailedWalkShowsItsErrorAndNoReport) {
    UpkeepFixture c;
    const QString cache = quillstone::PreviewCache::cacheDirectory(c.model->storage()->root());
    QDir(cache).removeRecursively();
    // A plain file in place of the cache folder gives the walk something it can't list.
    writeFile(cache, "not a folder");
    c.model->refreshPreviewRetention();
    ASSERT_TRUE(c.settle());
    EXPECT_FALSE(c.model->retentionMessage());
    EXPECT_FALSE(c.model->previewRetentionReport());
    ASSERT_TRUE(c.model->retentionError());
    EXPECT_TRUE(c.model->retentionError()->startsWith(QStringLiteral("미리보기 정리를 진행하지 못했습니다. ")));
    // The fixed opening must be followed by some text on what went wrong.
    EXPECT_GT(c.model->retentionError()->size(), QStringLiteral("미리보기 정리를 진행하지 못했습니다. ").size());
}

TEST(PreviewUpkeep, ARestoreCleansTheNewLibraryOnceAfterTheBackupEnds) {
    UpkeepFixture c;
    c.retention.setAutomaticCleanup(true);
    QTemporaryDir outside;
    const QString target = outside.filePath(QStringLiteral("백업.capturebackup"));
    c.model->createBackup(target, std::nullopt);
    ASSERT_TRUE(settingstest::waitFor([&] { return !c.model->isBackingUp(); }));
    ASSERT_FALSE(c.model->errorMessage());

    int starts = 0;
    bool startedWhileBackingUp = false;
    bool was = false;
    // The signal does not say what changed, so a start is counted only where the flag goes from
    // false to true. Further signals during the same job add nothing.
    QObject::connect(c.model.get(), &ShellModel::changed, [&] {
        const bool now = c.model->isMaintainingPreviews();
        if (now && !was) {
            ++starts;
            startedWhileBackingUp = startedWhileBackingUp || c.model->isBackingUp();
        }
        was = now;
    });
    const QString before = c.model->currentLibraryID();
    c.model->restoreBackup(target);
    // starts > 0 is needed because neither flag may be set for a moment between the end of the
    // restore and the start of the cleaning, and the wait would otherwise end there.
    ASSERT_TRUE(settingstest::waitFor(
        [&] { return !c.model->isBackingUp() && starts > 0 && !c.model->isMaintainingPreviews(); }));
    EXPECT_NE(c.model->currentLibraryID(), before);
    EXPECT_EQ(starts, 1);
    EXPECT_FALSE(startedWhileBackingUp);
    EXPECT_EQ(c.model->retentionMessage(),
              QStringLiteral("미리보기 0개(0 바이트)를 정리했습니다. 원본과 메모는 그대로입니다."));
}

TEST(PreviewUpkeep, CleaningTextsCountRemovedAndLeftPreviews) {
    struct Case {
        int removed;
        std::int64_t bytes;
        int failed;
        const char* cleaned;
        std::optional<QString> left;
    };
    // Units go in steps of 1000, so 2'500'000 bytes read as 2.5 MB. When no file failed there is
    // no second text at all, not one that counts zero.
    const Case cases[] = {
        {3, 2'500'000, 1, "미리보기 3개(2.5 MB)를 정리했습니다. 원본과 메모는 그대로입니다.",
         QStringLiteral("1개는 사용 상태가 바뀌었거나 정리할 수 없어 남겼습니다.")},
        {0, 0, 0, "미리보기 0개(0 바이트)를 정리했습니다. 원본과 메모는 그대로입니다.", std::nullopt},
    };
    for (const Case& t : cases) {
        PreviewRetentionReport report;
        report.removedFiles = t.removed;
        report.removedBytes = t.bytes;
        report.failedFiles = t.failed;
        EXPECT_EQ(cleanedPreviewsText(report), QString::fromUtf8(t.cleaned));
        EXPECT_EQ(leftPreviewsText(report), t.left);
    }
}
