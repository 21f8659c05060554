/*
 * Checks where libraries lie beneath a data root, how one is selected, listed and titled, and
 * which abandoned staging folders disappear on opening. The library "default" is the root itself;
 * restored ones are folders in "restored" named by a UUID. The selection is a file holding one
 * JSON string, so the string reader and writer are tested here as well. Each fixture test gets a
 * fresh root, places files, folders and links there directly, and then looks at them through
 * LibraryLocations.
 */
#include "backup/backup_staging_guard.h"
#include "backup/library_locations.h"
#include "backup/json_string.h"
#include "util/fs.h"
#include "util/identifiers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

using namespace quillstone;

namespace {

class LibraryLocationsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString root() const { return dir.path(); }

    // The database is just the bytes "db". That is enough for listing, which needs the file to be
    // there but not to be a real SQLite database.
    QString makeRestored(const QString& id, bool withDatabase) {
        const QString folder = root() + "/restored/" + id;
        EXPECT_TRUE(QDir().mkpath(folder));
        if (withDatabase) writeBytes(folder + "/notebook.sqlite", "db");
        return folder;
    }

    static void writeBytes(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // Uses EXPECT_TRUE because the ASSERT macros return without a value and so do not compile in a
    // function that returns one.
    static QByteArray readBytes(const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    QTemporaryDir dir;
};

template <class F>
LibraryLocationError::Code locationErrorOf(F&& fn) {
    try {
        fn();
    } catch (const LibraryLocationError& error) {
        return error.code();
    }
    // Some code has to be returned after this, but the test is already marked as failed, so the
    // value cannot make it pass.
    ADD_FAILURE() << "no LibraryLocationError";
    return LibraryLocationError::Code::invalidSelection;
}

}  // namespace

TEST(JsonString, ReadsOnlyOneTopLevelString) {
    struct Case {
        QByteArray text;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases = {
        {"\"default\"", QStringLiteral("default")},
        {" \n\"default\"\t ", QStringLiteral("default")},
        {"\"a\\/b\\\"c\\\\\"", QStringLiteral("a/b\"c\\")},
        {"\"\\u00e9\\ud83d\\ude00\"", QString::fromUtf8("é\xF0\x9F\x98\x80")},
        {"\"\xEB\xB3\xB4\"", QString::fromUtf8("보")},
        {"default", std::nullopt},
        {"{\"id\":\"default\"}", std::nullopt},
        {"42", std::nullopt},
        {"\"default\" \"x\"", std::nullopt},
        {"\"unterminated", std::nullopt},
        {"\"tab\there\"", std::nullopt},
        {"\"\\x\"", std::nullopt},
        {"\"\\ud83d\"", std::nullopt},
        {"\"\\ude00\"", std::nullopt},
        {"\"\xC3\x28\"", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeJsonString(c.text), c.expected) << c.text.toStdString();

    EXPECT_EQ(encodeJsonString("default"), QByteArray("\"default\""));
    const QString awkward = QString::fromUtf8("a/b\"\\\n\x01보");
    EXPECT_EQ(encodeJsonString(awkward), QByteArray("\"a\\/b\\\"\\\\\\n\\u0001\xEB\xB3\xB4\""));
    EXPECT_EQ(decodeJsonString(encodeJsonString(awkward)), awkward);
}

TEST_F(LibraryLocationsTest, DirectoryResolvesDefaultAndRealRestoredFolders) {
    LibraryLocations locations(root());
    EXPECT_EQ(locations.directory("default"), root());
    EXPECT_EQ(locations.restoredRoot(), root() + "/restored");

    // A lower-case UUID is valid, and the folder is looked up under exactly that spelling.
    const QString lower = newIdentifier().toLower();
    const QString folder = makeRestored(lower, false);
    EXPECT_EQ(locations.directory(lower), folder);

    // Neither "default" nor a UUID: refused before the file system is looked at.
    for (const QString& id : {QStringLiteral("restored"), QStringLiteral("../x"), QStringLiteral("Default"),
                              QStringLiteral(""), lower.toUpper() + "/.."}) {
        // The last identifier begins with a valid UUID, so the whole text must be checked and not
        // just its start. "Default" shows that the fixed name is case-sensitive.
        EXPECT_EQ(locationErrorOf([&] { locations.directory(id); }), LibraryLocationError::Code::invalidFileName)
            << id.toStdString();
    }

    // A file or a symbolic link (even to a folder) is not a library folder.
    const QString fileID = newIdentifier();
    writeBytes(root() + "/restored/" + fileID, "x");
    EXPECT_EQ(locationErrorOf([&] { locations.directory(fileID); }), LibraryLocationError::Code::invalidFileName);
    const QString linkID = newIdentifier();
    // The link leads to a folder that was accepted above, so the link itself is the one reason for
    // the refusal.
    ASSERT_EQ(::symlink(QFile::encodeName(folder).constData(),
                        QFile::encodeName(root() + "/restored/" + linkID).constData()), 0);
    EXPECT_EQ(locationErrorOf([&] { locations.directory(linkID); }), LibraryLocationError::Code::invalidFileName);

    // A missing folder is the file system's own no-such-file error.
    try {
        locations.directory(newIdentifier());
        FAIL();
    } catch (const FileError& error) {
        EXPECT_EQ(error.errorNumber(), ENOENT);
    }
}

TEST_F(LibraryLocationsTest, SelectionRoundTripsAndRefusesUnusableChoices) {
    LibraryLocations locations(root());
    // No selection has been written yet, and that means the default library, not an error.
    EXPECT_EQ(locations.selectedID(), "default");

    locations.select("default");
    EXPECT_EQ(readBytes(locations.selectionPath()), QByteArray("\"default\""));
    EXPECT_EQ(locations.selectedID(), "default");

    // A folder without a database may be selected; the caller opened it first.
    const QString id = newIdentifier();
    makeRestored(id, false);
    locations.select(id);
    EXPECT_EQ(locations.selectedID(), id);

    // Refused identifiers leave the previous file byte for byte.
    const QByteArray before = readBytes(locations.selectionPath());
    EXPECT_EQ(locationErrorOf([&] { locations.select("restored"); }), LibraryLocationError::Code::invalidFileName);
    // This identifier is well formed but has no folder, so the failure comes from the file system
    // and not from the name check.
    EXPECT_THROW(locations.select(newIdentifier()), FileError);
    EXPECT_EQ(readBytes(locations.selectionPath()), before);
    EXPECT_EQ(QDir(root()).entryList(QStringList{"write-*"}, QDir::Files | QDir::Hidden).size(), 0);

    // Unusable file contents.
    for (const QByteArray& text : {QByteArray("{\"id\":\"default\"}"), QByteArray("7"), QByteArray("default")}) {
        writeBytes(locations.selectionPath(), text);
        EXPECT_EQ(locationErrorOf([&] { locations.selectedID(); }), LibraryLocationError::Code::invalidSelection);
    }
    // Reading passes through stages with different errors: text that is not one JSON string is an
    // invalid selection, a string that names no possible library is an invalid file name, and a
    // proper UUID without a folder is a FileError.
    writeBytes(locations.selectionPath(), encodeJsonString("restored"));
    EXPECT_EQ(locationErrorOf([&] { locations.selectedID(); }), LibraryLocationError::Code::invalidFileName);

    // The selected library's folder was deleted.
    writeBytes(locations.selectionPath(), encodeJsonString(newIdentifier()));
    EXPECT_THROW(locations.selectedID(), FileError);

    // A FIFO in place of the file fails instead of blocking.
    QFile::remove(locations.selectionPath());
    ASSERT_EQ(::mkfifo(QFile::encodeName(locations.selectionPath()).constData(), 0600), 0);
    EXPECT_THROW(locations.selectedID(), FileError);
}

TEST_F(LibraryLocationsTest, AllListsDefaultThenUsableRestoredLibraries) {
    // Opened before the entries below exist. Opening removes abandoned staging folders, so a later
    // start would take away the one that the listing itself has to skip.
    LibraryLocations locations(root());
    ASSERT_EQ(locations.all().size(), 1);
    EXPECT_EQ(locations.all()[0], (LibraryLocation{"default", QStringLiteral("기본 보관함"), root()}));

    const QString good = newIdentifier();
    const QString goodFolder = makeRestored(good, true);
    makeRestored(newIdentifier(), false);                        // no database
    makeRestored(".capture-backup-" + newIdentifier(), true);    // staging folder
    makeRestored("not-a-uuid", true);
    writeBytes(root() + "/restored/.hidden", "x");
    ASSERT_EQ(::symlink(QFile::encodeName(goodFolder).constData(),
                        QFile::encodeName(root() + "/restored/" + newIdentifier()).constData()), 0);

    const QList<LibraryLocation> all = locations.all();
    // The default library and the one good folder. The others fail on a missing database, an
    // unsuitable name, or being a link.
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[1].id, good);
    EXPECT_EQ(all[1].directory, goodFolder);
    EXPECT_TRUE(all[1].title.startsWith(QStringLiteral("복원 · "))) << all[1].title.toStdString();
    // Something must follow the prefix, so that restored libraries do not all carry the same bare
    // title.
    EXPECT_GT(all[1].title.size(), QStringLiteral("복원 · ").size());

    // "restored" that cannot be listed fails the whole list.
    QTemporaryDir other;
    writeBytes(other.path() + "/restored", "not a folder");
    EXPECT_THROW(LibraryLocations(other.path()).all(), FileError);
}

// Restored libraries are told apart by the backup they came from: its name
// stands between "복원 · " and the time once recorded; a record that is not
// one plain JSON string (or a link, or too long) is passed over.
TEST_F(LibraryLocationsTest, RestoredLibrariesNameTheirBackup) {
    LibraryLocations locations(root());
    const QString first = newIdentifier();
    const QString second = newIdentifier();
    makeRestored(first, true);
    makeRestored(second, true);
    locations.recordRestoredSource(first, QStringLiteral("주간 백업"));
    // A line break would split the title, and U+202E would reverse the text after it. The break
    // becomes a space, while the override stays in the name but is enclosed.
    locations.recordRestoredSource(second, QStringLiteral("줄\n바꿈\u202e백업"));
    EXPECT_THROW(locations.recordRestoredSource(QStringLiteral("../x"), QStringLiteral("x")), LibraryLocationError);

    const auto titleOf = [&](const QString& id) {
        // Lists anew on each call, so changes to the record on disk are seen. An unlisted id gives
        // an empty title, which would satisfy the EXPECT_FALSE checks below; the final count of
        // three libraries rules that out.
        for (const LibraryLocation& library : locations.all())
            if (library.id == id) return library.title;
        return QString();
    };
    // U+2068 and U+2069 open and close a directional isolate, so the direction of the name's
    // letters cannot reorder the time that follows.
    const QString isolatedFirst = QStringLiteral("복원 · \u2068주간 백업\u2069 · ");
    EXPECT_TRUE(titleOf(first).startsWith(isolatedFirst)) << titleOf(first).toStdString();
    EXPECT_GT(titleOf(first).size(), isolatedFirst.size());
    // On one line, its override kept inside its isolate.
    EXPECT_TRUE(titleOf(second).startsWith(QStringLiteral("복원 · \u2068줄 바꿈\u202e백업\u2069 · ")))
        << titleOf(second).toStdString();

    const QString record = root() + "/restored/" + second + ".source";
    for (const QByteArray& unusable : {QByteArray("{\"name\":\"x\"}"), QByteArray("\"\""), QByteArray(5000, 'x')}) {
        QFile::remove(record);
        writeBytes(record, unusable);
        // This separator and isolate mark come just before a backup name, so their absence means
        // the title does without one.
        EXPECT_FALSE(titleOf(second).contains(QStringLiteral(" · \u2068"))) << titleOf(second).toStdString();
    }
    QFile::remove(record);
    // The link leads to a usable record, so following it would put the first library's backup name
    // into the second one's title.
    ASSERT_EQ(::symlink(QFile::encodeName(root() + "/restored/" + first + ".source").constData(),
                        QFile::encodeName(record).constData()), 0);
    EXPECT_FALSE(titleOf(second).contains(QStringLiteral("주간 백업"))) << titleOf(second).toStdString();
    // The record is no library of its own.
    EXPECT_EQ(locations.all().size(), 3);
}

// A backup or restore killed midway leaves its staging folder behind; opening
// the data root removes those in "restored" (and only those), never one that a
// live operation holds, nor one beside a target elsewhere.
TEST_F(LibraryLocationsTest, OpeningRemovesOnlyDeadStagingFoldersInRestored) {
    const QString restored = root() + "/restored/";
    const QString dead = restored + ".capture-backup-" + newIdentifier();
    ASSERT_TRUE(QDir().mkpath(dead + "/assets/originals"));
    writeBytes(dead + "/notebook.sqlite", "copy");
    writeBytes(dead + "/assets/originals/x.png", "image");

    // Looks like the dead folder in name and kind; what saves it is the guard held on it below.
    const QString live = restored + ".capture-backup-" + newIdentifier();
    ASSERT_TRUE(QDir().mkpath(live));
    const QString outside = root() + "/outside";
    ASSERT_TRUE(QDir().mkpath(outside));
    writeBytes(outside + "/keep.png", "keep");
    // Has a proper staging name but leads to a folder outside "restored". Neither the link nor the
    // file behind it may be removed.
    const QString link = restored + ".capture-backup-" + newIdentifier();
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(link).constData()), 0);
    const QString file = restored + ".capture-backup-" + newIdentifier();
    writeBytes(file, "not a folder");
    const QString library = makeRestored(newIdentifier(), true);
    for (const QString& name : {QStringLiteral("foreign"), QStringLiteral(".capture-backup-not-a-uuid")})
        ASSERT_TRUE(QDir().mkpath(restored + name));
    // A correct staging name in another folder: a backup may have been aimed there, and opening
    // the data root leaves it alone.
    const QString elsewhere = root() + "/chosen/.capture-backup-" + newIdentifier();
    ASSERT_TRUE(QDir().mkpath(elsewhere));

    {
        // The guard must exist before LibraryLocations is constructed, since constructing it does
        // the removal. It stays in scope for both checks, so the dead folder goes while the held
        // one remains.
        BackupStagingGuard running(live);
        LibraryLocations locations(root());
        EXPECT_EQ(entryKind(dead), EntryKind::none);
        EXPECT_EQ(entryKind(live), EntryKind::directory);
    }
    EXPECT_EQ(entryKind(link), EntryKind::symlink);
    EXPECT_EQ(readBytes(outside + "/keep.png"), QByteArray("keep"));
    EXPECT_EQ(entryKind(file), EntryKind::file);
    EXPECT_EQ(entryKind(library + "/notebook.sqlite"), EntryKind::file);
    EXPECT_EQ(entryKind(restored + "foreign"), EntryKind::directory);
    EXPECT_EQ(entryKind(restored + ".capture-backup-not-a-uuid"), EntryKind::directory);
    EXPECT_EQ(entryKind(elsewhere), EntryKind::directory);
    // The default library and the one made by makeRestored. The folders, file and link that were
    // left in place do not count as libraries.
    EXPECT_EQ(LibraryLocations(root()).all().size(), 2);
}
