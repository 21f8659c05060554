/*
 * Checks which cached previews a cleanup may delete, first as a set of asset identifiers computed
 * from the database, then by cleaning real files on disk. The fixture builds one project with
 * three works and leaves one of them selected. Captures are made through the library, then given
 * their flags by SQL, and a map from asset to item lets the tests name either side. Job rows and
 * JSON plans are built by hand, so their texts must keep the shape that the decoder expects.
 */
#include "annotation/preview_cache.h"
#include "db/database_error.h"
#include "storage/capture_storage.h"
#include "backup/library_preview_retention.h"
#include "backup/preview_protection.h"
#include "backup_test_library.h"

#include <fcntl.h>
#include <sys/stat.h>

using namespace quillstone;
using namespace backuptest;

namespace {

// A bare JSON object, spliced unquoted into both the plans and the item snapshot below.
const QString kDestination =
    R"({"connectionID":"C","organizationID":"O","teamID":"T","projectID":"P","policy":"manual"})";

class LibraryPreviewRetentionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        library = std::make_unique<TestLibrary>(dir.path() + "/library");
        project = library->store().createProject("프로젝트");
        selected = library->store().createWork(project.id, "선택");
        open = library->store().createWork(project.id, "진행 중");
        done = library->store().createWork(project.id, "완료");
        library->store().selectWork(selected.id);
    }

    // The flags are set by SQL after the capture exists. The return value is the asset identifier;
    // the item identifier is found through the items map, which pins and jobs need.
    QString capture(const Work& work, bool finalized, bool trashed = false) {
        const CaptureItem item = library->addCapture(work.id, quillstone::testing::solidPng(8, 8, qRgb(1, 2, 3)));
        library->exec("UPDATE items SET isFinalized = ?, isTrashed = ? WHERE id = ?", finalized, trashed, item.id);
        items.insert(item.assetID.value(), item.id);
        return item.assetID.value();
    }

    // The job row is inserted by position, so a change to the table's columns breaks it. A record
    // plan adds a delivery record tied to the same job, giving a second place where assets can be
    // named.
    void addJob(const QString& itemID, const QString& snapshot, const QString& state,
                const std::optional<QString>& recordPlan = std::nullopt) {
        const QString job = newIdentifier();
        library->exec("INSERT INTO transfer_jobs VALUES (?, ?, ?, 1, ?, ?, NULL, 0)", job, itemID, newIdentifier(),
                      snapshot, state);
        if (recordPlan)
            library->exec("INSERT INTO delivery_records (jobID, planJSON, uploadsJSON, attemptCount, mutationStarted, "
                          "createdAt) VALUES (?, ?, '[]', 0, 0, '2026-01-01 00:00:00.000')",
                          job, *recordPlan);
    }

    // Without an asset the key is left out altogether, so the entry names its item alone and the
    // image has to be found through that item.
    static QString plan(const QString& itemID, const std::optional<QString>& assetID) {
        const QString asset = assetID ? QString(R"(,"assetID":"%1")").arg(*assetID) : QString();
        return R"({"kind":"createComment","destination":)" + kDestination + R"(,"title":"t","entries":[{"itemID":")"
            + itemID + R"(","revision":1)" + asset + R"(,"note":""}],"parentIssueID":"I"})";
    }

    QSet<QString> protectedSet(const QSet<QString>& pinned = {}) {
        return library->store().database().read(
            [&](db::Transaction& db) { return protectedPreviewAssets(db, pinned); });
    }

    QTemporaryDir dir;
    std::unique_ptr<TestLibrary> library;
    Project project;
    Work selected, open, done;
    QHash<QString, QString> items;  // asset → item
};

}  // namespace

TEST_F(LibraryPreviewRetentionTest, ProtectionFollowsSelectionUnfinishedWorkPinsAndJobs) {
    // Finalized and trashed, so only the selection of its work can protect it.
    const QString selectedTrashed = capture(selected, true, true);
    const QString openFinalized = capture(open, true);
    capture(open, false);  // keeps the whole work protected
    // Finalized captures in an unselected work with nothing unfinished: none starts out protected,
    // so each later rule shows on its own asset.
    const QString doneA = capture(done, true);
    const QString doneB = capture(done, true);
    const QString doneC = capture(done, true);
    const QString doneD = capture(done, true);
    const QString doneE = capture(done, true);

    // A trashed project's unfinished work protects nothing.
    const Project gone = library->store().createProject("버린 프로젝트");
    const Work goneWork = library->store().createWork(gone.id, "작업");
    // Unfinalized like the capture that protects the open work, so the trashed project is what
    // makes the difference.
    const QString goneAsset = capture(goneWork, false);
    library->exec("INSERT INTO project_trash VALUES (?, '2026-01-01 00:00:00.000')", gone.id);

    const QSet<QString> base = protectedSet();
    EXPECT_TRUE(base.contains(selectedTrashed));
    EXPECT_TRUE(base.contains(openFinalized));
    EXPECT_FALSE(base.contains(doneA));
    EXPECT_FALSE(base.contains(goneAsset));

    // Pinned items, unknown identifiers ignored.
    EXPECT_TRUE(protectedSet({items[doneA], newIdentifier()}).contains(doneA));

    // A completed automatic job protects its item's image and its snapshot's asset.
    const QString snapshot = QString(R"({"itemID":"%1","revision":1,"assetID":"%2","note":"","destination":%3})")
                                 .arg(items[doneB], doneC, kDestination);
    addJob(items[doneB], snapshot, "completed");
    // A plan protects its entries' assets and their items' current images; so does the record's plan.
    addJob(items[selectedTrashed], plan(items[doneD], std::nullopt), "cancelled", plan(newIdentifier(), doneE));
    const QSet<QString> withJobs = protectedSet();
    for (const QString& asset : {doneB, doneC, doneD, doneE}) EXPECT_TRUE(withJobs.contains(asset));
    // No job names doneA; it shows that jobs protect what they refer to and not the whole work.
    EXPECT_FALSE(withJobs.contains(doneA));

    // A snapshot that is neither a plan nor an item snapshot fails the whole set.
    addJob(items[doneA], "{}", "ready");
    EXPECT_THROW(protectedSet(), db::DecodingError);
}

// Three previews survive for three different reasons: unfinished work, a pin and a damaged
// original. The fourth has none of these and goes.
TEST_F(LibraryPreviewRetentionTest, CleaningOverTheLibraryKeepsProtectedPreviews) {
    const QString kept = capture(open, false);
    const QString removable = capture(done, true);
    const QString pinned = capture(done, true);
    const QString damaged = capture(done, true);
    writeFile(library->root() + "/originals/" + damaged + ".png", "no longer the recorded image");
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1765500000000, Qt::UTC);
    QStringList files;
    for (const QString& asset : {kept, removable, pinned, damaged}) {
        const QString path = PreviewCache::cacheDirectory(library->root(), asset) + "/" + QString(64, 'e') + ".png";
        writeFile(path, "preview");
        // Eight days before the fixed clock, against a limit of 7: 1765500000 - 691200 gives
        // 1764808800 seconds. Age alone would therefore let all four files go.
        const timespec old{(now.toMSecsSinceEpoch() - 8LL * 86400000) / 1000, 0};
        const timespec times[2] = {old, old};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        files << path;
    }
    // Each object is handed the one before it, so this order also keeps them alive long enough:
    // locals are destroyed in reverse.
    CaptureStorage storage(library->root(), library->store());
    LibraryPreviewRetention access(storage);
    PreviewRetention retention(library->root(), access);
    const PreviewRetentionReport report = retention.clean(7, {items[pinned]}, now);
    EXPECT_EQ(report.removedFiles, 1);
    EXPECT_EQ(report.protectedFiles, 3);
    EXPECT_TRUE(QFile::exists(files[3]));
    EXPECT_TRUE(QFile::exists(files[0]));
    EXPECT_FALSE(QFile::exists(files[1]));
    EXPECT_TRUE(QFile::exists(files[2]));
}
