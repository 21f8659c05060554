/*
 * Exercises age-based cleaning of cached preview images against real files in a temporary folder
 * and an in-memory library. Each test builds assets and back-dated previews, then calls inspect to
 * count or clean to delete, and compares the report with what is left on disk. Time is passed in
 * as a fixed instant, so ages are exact to the millisecond. Cleaning scans first and removes later
 * inside write calls, and the fake library's hook changes files, protection or the stop token at
 * that seam.
 */
#include "annotation/preview_cache.h"
#include "backup/preview_retention.h"
#include "storage/image_storage_error.h"
#include "store/store_error.h"
#include "util/fs.h"
#include "util/identifiers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillstone;

namespace {

// Plays both roles at once: read and write pass the object itself to the callback as the reader.
// Tests change its public fields directly, and the next query sees the change.
class FakeLibrary : public PreviewRetentionLibrary, public PreviewRetentionReader {
public:
    QSet<QString> protectedSet;
    QHash<QString, bool> assetMap;
    QSet<QString> damagedOriginals;
    QHash<QString, int> verifications;
    std::function<void()> beforeWrite;  // runs between the scan and the removal

    QSet<QString> protectedAssets(const QSet<QString>&) override { return protectedSet; }
    QHash<QString, bool> assets() override { return assetMap; }
    // Three answers: nullopt for an asset the library does not know, false for one known but not
    // ready, true for a ready one.
    std::optional<bool> assetReady(const QString& id) override {
        if (!assetMap.contains(id)) return std::nullopt;
        return assetMap.value(id);
    }
    void read(const std::function<void(PreviewRetentionReader&)>& fn) override { fn(*this); }
    void write(const std::function<void(PreviewRetentionReader&)>& fn) override {
        // Runs on every write call and before the callback, so a change made by the hook is
        // already visible to the checks of that same batch.
        if (beforeWrite) beforeWrite();
        fn(*this);
    }
    bool originalVerifies(const QString& id) override {
        // Counted per asset so a test can tell how often an original was checked, not just whether
        // it was.
        ++verifications[id];
        return !damagedOriginals.contains(id);
    }
};

// A fixed instant instead of the system clock, so a file can sit exactly on a cut-off.
const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(1765500000000, Qt::UTC);

class PreviewRetentionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = dir.path() + "/assets";
        ASSERT_TRUE(QDir().mkpath(root));
    }

    // A preview of `assetID` last used `ageMs` before now.
    QString preview(const QString& assetID, std::int64_t ageMs, const QByteArray& bytes = "png-bytes",
                    QString name = {}) {
        // Asking for an asset's folder also creates it, which is why the file can be written
        // straight away.
        const QString folder = PreviewCache::cacheDirectory(root, assetID);
        // The running counter gives each unnamed preview its own name, so several in one folder do
        // not overwrite each other.
        if (name.isEmpty()) name = Sha256Name(counter++);
        const QString path = folder + "/" + name;
        writeFile(path, bytes);
        // Must follow the write, because writing sets the modification time to the present.
        setAge(path, ageMs);
        return path;
    }

    // Builds a name of the recognised shape, not a hash of the content: 1 becomes 63 zeros, then
    // "1.png".
    static QString Sha256Name(int n) { return QString("%1.png").arg(n, 64, 16, QLatin1Char('0')); }

    // Returns void because the ASSERT macros need that; a failure leaves this helper, not the
    // calling test.
    static void writeFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    static void setAge(const QString& path, std::int64_t ageMs) {
        const std::int64_t ms = kNow.toMSecsSinceEpoch() - ageMs;
        timespec times[2];
        // Splits milliseconds into seconds and nanoseconds. For an age of 30 days and 1 ms, ms is
        // 1762907999999, giving 1762907999 s and 999000000 ns.
        times[0].tv_sec = times[1].tv_sec = ms / 1000;
        times[0].tv_nsec = times[1].tv_nsec = (ms % 1000) * 1000000;
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

    QString addAsset(bool ready = true) {
        const QString id = newIdentifier();
        library.assetMap.insert(id, ready);
        return id;
    }

    QTemporaryDir dir;
    QString root;
    FakeLibrary library;
    int counter = 1;
};

// Milliseconds in a day, in 64 bits because 400 * kDay is 34560000000, beyond a 32-bit int.
constexpr std::int64_t kDay = 86400000;

}  // namespace

TEST_F(PreviewRetentionTest, RefusesOtherPeriodsAndUnplainCacheFolders) {
    PreviewRetention retention(root, library);
    EXPECT_THROW(retention.inspect(14, {}, kNow), StoreError);
    EXPECT_THROW(retention.clean(0, {}, kNow), StoreError);
    EXPECT_THROW(retention.inspect(7, {}, QDateTime()), StoreError);
    // The accepted periods. A missing cache folder is no error and yields an empty report.
    for (int days : {7, 30, 90}) EXPECT_EQ(retention.clean(days, {}, kNow), PreviewRetentionReport{});
    // Without a cache folder nothing is created.
    EXPECT_EQ(entryKind(PreviewCache::cacheDirectory(root)), EntryKind::none);

    // A symbolic link to a folder, or a dangling one, is not the cache folder.
    QTemporaryDir elsewhere;
    const QByteArray link = QFile::encodeName(PreviewCache::cacheDirectory(root));
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere.path()).constData(), link.constData()), 0);
    EXPECT_THROW(retention.inspect(7, {}, kNow), ImageStorageError);
    // Asking for an asset's folder must fail too, or it would be created through the link in a
    // foreign place.
    EXPECT_THROW(PreviewCache::cacheDirectory(root, newIdentifier()), ImageStorageError);
    ::unlink(link.constData());
    // An existence check that follows links reports nothing here, just like the harmless missing
    // folder above, so the link itself has to be examined.
    ASSERT_EQ(::symlink("/nonexistent/thumbnails", link.constData()), 0);
    EXPECT_THROW(retention.inspect(7, {}, kNow), ImageStorageError);
    ::unlink(link.constData());

    // An ID is used as a path component, so one that climbs out of the cache folder is refused.
    EXPECT_THROW(PreviewCache::cacheDirectory(root, "../x"), ImageStorageError);
    const QString made = PreviewCache::cacheDirectory(root, newIdentifier());
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(made).constData(), &st), 0);
    // The mask drops the file type bits; only the owner may enter the folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(PreviewRetentionTest, ClassifiesEntriesAndRemovesOnlyEligiblePreviews) {
    const QString plain = addAsset();
    const QString guarded = addAsset();
    const QString pending = addAsset(false);
    const QString damaged = addAsset();
    library.protectedSet = {guarded};
    library.damagedOriginals = {damaged};

    const QString old1 = preview(plain, 31 * kDay, "0123456789");
    const QString old2 = preview(plain, 30 * kDay + 1, "abc");            // a millisecond past the cut-off
    const QString atCutoff = preview(plain, 30 * kDay);                   // exactly at the cut-off: recent
    const QString fresh = preview(plain, kDay);
    const QString kept1 = preview(guarded, 400 * kDay);
    const QString kept2 = preview(pending, 400 * kDay);
    const QString kept3 = preview(damaged, 400 * kDay);
    const QString kept4 = preview(damaged, 300 * kDay);
    // Unrecognised entries.
    const QString folder = PreviewCache::cacheDirectory(root, plain);
    // All are 400 days old and belong to an unprotected asset, so only the name keeps them:
    // upper-case digits, upper-case suffix, a hidden file, 63 digits instead of 64.
    const QStringList odd = {
        preview(plain, 400 * kDay, "x", QString(64, 'A') + ".png"),
        preview(plain, 400 * kDay, "x", QString(64, 'a') + ".PNG"),
        preview(plain, 400 * kDay, "x", ".hidden"),
        preview(plain, 400 * kDay, "x", QString(63, 'a') + ".png"),
    };
    // A valid name is not enough: this link, and the directory below, are not regular files.
    ASSERT_EQ(::symlink(QFile::encodeName(old1).constData(),
                        QFile::encodeName(folder + "/" + QString(64, 'b') + ".png").constData()), 0);
    ASSERT_TRUE(QDir().mkpath(folder + "/" + QString(64, 'c') + ".png"));
    ASSERT_TRUE(QDir().mkpath(PreviewCache::cacheDirectory(root) + "/" + newIdentifier()));  // not an asset
    ASSERT_TRUE(QDir().mkpath(PreviewCache::cacheDirectory(root) + "/not-a-uuid"));
    writeFile(PreviewCache::cacheDirectory(root) + "/" + plain.toLower() + "x", "x");

    PreviewRetention retention(root, library);
    const PreviewRetentionReport inspected = retention.inspect(30, {}, kNow);
    PreviewRetentionReport expected;
    expected.eligibleFiles = 2;
    // 10 bytes of old1 plus 3 of old2.
    expected.eligibleBytes = 13;
    expected.protectedFiles = 4;
    expected.recentFiles = 2;
    // Four odd names, the link, the directory named like a preview, and three entries at the top
    // of the cache: an unknown ID, a name that is no ID, and a plain file.
    expected.unrecognizedEntries = 9;
    EXPECT_EQ(inspected, expected);
    EXPECT_TRUE(QFile::exists(old1) && QFile::exists(old2));
    // The damaged original was checked once for its folder; protected folders never.
    EXPECT_EQ(library.verifications.value(damaged), 1);
    EXPECT_EQ(library.verifications.value(guarded), 0);
    EXPECT_EQ(library.verifications.value(pending), 0);

    const PreviewRetentionReport cleaned = retention.clean(30, {}, kNow);
    expected.removedFiles = 2;
    expected.removedBytes = 13;
    EXPECT_EQ(cleaned, expected);
    EXPECT_FALSE(QFile::exists(old1));
    EXPECT_FALSE(QFile::exists(old2));
    for (const QString& path : QStringList{atCutoff, fresh, kept1, kept2, kept3, kept4} + odd)
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    EXPECT_EQ(entryKind(folder), EntryKind::directory);  // emptied folders stay
}

TEST_F(PreviewRetentionTest, ChangesBetweenScanAndRemovalKeepTheFile) {
    const QString a = addAsset();
    const QString b = addAsset();
    const QString touched = preview(a, 40 * kDay);
    const QString replaced = preview(a, 40 * kDay, "same-size");
    const QString vanished = preview(a, 40 * kDay);
    const QString removable = preview(a, 40 * kDay);
    const QString nowGuarded1 = preview(b, 40 * kDay, "1234");
    const QString nowGuarded2 = preview(b, 40 * kDay, "56");

    library.beforeWrite = [&] {
        setAge(touched, 0);  // used meanwhile
        // The rename puts a different file under the old name. Comparing size and date alone would
        // delete a file the scan never saw.
        writeFile(replaced + ".new", "same-size");  // same size and date, another file
        ASSERT_EQ(::rename(QFile::encodeName(replaced + ".new").constData(), QFile::encodeName(replaced).constData()), 0);
        setAge(replaced, 40 * kDay);
        QFile::remove(vanished);
        library.protectedSet.insert(b);  // newly protected
    };
    PreviewRetention retention(root, library);
    const PreviewRetentionReport report = retention.clean(30, {}, kNow);
    EXPECT_EQ(report.removedFiles, 1);
    EXPECT_EQ(report.failedFiles, 3);
    EXPECT_EQ(report.protectedFiles, 2);
    // All six files were eligible at the scan. The two of b move to protected, leaving four: one
    // removed, and three failed because they were touched, replaced or gone.
    EXPECT_EQ(report.eligibleFiles, 4);
    EXPECT_EQ(report.eligibleFiles, report.removedFiles + report.failedFiles);
    EXPECT_FALSE(QFile::exists(removable));
    EXPECT_TRUE(QFile::exists(touched));
    EXPECT_TRUE(QFile::exists(replaced));
    EXPECT_TRUE(QFile::exists(nowGuarded1) && QFile::exists(nowGuarded2));
}

TEST_F(PreviewRetentionTest, RemovalRunsInShortTransactionsThatEachSeeTheProtectionOfTheirMoment) {
    const QString a = addAsset();
    // Two more than one batch holds, so a second write is needed and has exactly two files left.
    const int total = static_cast<int>(PreviewRetention::kRemovalBatch) + 2;
    for (int i = 0; i < total; ++i) preview(a, 40 * kDay);
    int writes = 0;
    library.beforeWrite = [&] {
        if (++writes == 2) library.protectedSet.insert(a);  // protected after the first batch
    };
    PreviewRetention retention(root, library);
    const PreviewRetentionReport report = retention.clean(30, {}, kNow);
    EXPECT_EQ(writes, 2);
    // The first batch stays removed although the asset is protected later; its last two files move
    // from eligible to protected.
    EXPECT_EQ(report.removedFiles, static_cast<int>(PreviewRetention::kRemovalBatch));
    EXPECT_EQ(report.protectedFiles, 2);
    EXPECT_EQ(report.eligibleFiles, report.removedFiles);
    EXPECT_EQ(report.failedFiles, 0);
}

TEST_F(PreviewRetentionTest, CancellationStopsBeforeRemoving) {
    const QString a = addAsset();
    const QString old = preview(a, 40 * kDay);
    std::stop_source source;
    // The stop arrives after the scan, inside the write, so the token has to be checked again
    // before the first file is deleted.
    library.beforeWrite = [&] { source.request_stop(); };
    PreviewRetention retention(root, library);
    EXPECT_THROW(retention.clean(30, {}, kNow, source.get_token()), Cancelled);
    EXPECT_TRUE(QFile::exists(old));
}
