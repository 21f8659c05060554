/*
 * Maps library identifiers to folders under one data root and keeps small JSON records there: the
 * selected identifier and, beside a restored library, the name of its source backup. directory()
 * is the gate for identifiers: selecting, reading the selection and recording a source call it for
 * its checks, and all() uses it to drop unusable entries. Nothing found on disk is cached, so a
 * call sees the file system as it is then. An unreadable source record only shortens a title,
 * while a bad selection is reported.
 */
#include "backup/library_locations.h"

#include "backup/backup_files.h"
#include "backup/directory_listing.h"
#include "backup/json_string.h"
#include "util/fs.h"
#include "util/identifiers.h"
#include "util/text.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>

namespace quillstone {

namespace {

// A UUID of 32 hexadecimal digits grouped 8-4-4-4-12, in either letter case.
bool parsesAsUuid(const QString& text) { return isCanonicalUuid(text); }

// The interface locale's numeric date and its time with seconds.
QString formatTitleDate(const QDateTime& date) {
    const QLocale locale;
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    if (!timeFormat.contains(QLatin1String("ss"))) {
        // Seconds go directly after the minutes: "h:mm AP" has "mm" at 2, so inserting at 4 gives
        // "h:mm:ss AP". A format without "mm" stays as it is.
        const qsizetype minutes = timeFormat.indexOf(QLatin1String("mm"));
        if (minutes >= 0) timeFormat.insert(minutes + 2, QLatin1String(":ss"));
    }
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + locale.toString(local.time(), timeFormat);
}

// At most this much of a backup's name is kept, and read back.
constexpr qsizetype kSourceNameGraphemes = 100;
constexpr std::int64_t kSourceFileBytes = 4096;

// The recorded backup name of a restored library, or none (no record, or one
// that cannot be read: the title then goes without it).
std::optional<QString> recordedSource(const QString& path) {
    try {
        if (entryKind(path) != EntryKind::file) return std::nullopt;
        UniqueFd fd = openRegularForReading(path);
        // Asking for one byte past the limit tells a record of exactly 4096 bytes, which is
        // accepted, from a longer one, which is ignored rather than cut.
        const QByteArray bytes = readAtMost(fd.get(), kSourceFileBytes + 1);
        if (bytes.size() > kSourceFileBytes) return std::nullopt;
        const std::optional<QString> name = decodeJsonString(bytes);
        if (!name) return std::nullopt;
        const QString shown = onOneLine(*name).simplified();
        if (shown.isEmpty()) return std::nullopt;
        return isolatedName(boundedName(shown));
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

QString LibraryLocationError::description() const {
    switch (code_) {
    case Code::invalidFileName: return QStringLiteral("파일 이름이 올바르지 않아 열 수 없습니다.");
    case Code::invalidSelection: return QStringLiteral("선택한 보관함 정보를 읽을 수 없습니다.");
    }
    return {};
}

LibraryLocations::LibraryLocations(QString root, bool tidy) : root_(std::move(root)) {
    if (tidy) removeBackupStagingLeftovers(restoredRoot());
}

QString LibraryLocations::restoredRoot() const { return root_ + QStringLiteral("/restored"); }

QString LibraryLocations::selectionPath() const { return root_ + QStringLiteral("/library-selection.json"); }

QString LibraryLocations::directory(const QString& id) const {
    if (id == defaultID) return root_;
    // The identifier becomes a path component, so this test comes before the join: "../x" is
    // refused here and never reaches the file system.
    if (!parsesAsUuid(id)) throw LibraryLocationError(LibraryLocationError::Code::invalidFileName);
    const QString folder = restoredRoot() + QLatin1Char('/') + id;
    const EntryKind kind = entryKind(folder);
    if (kind == EntryKind::none) throw FileError(FileError::Code::io, ENOENT);
    if (kind != EntryKind::directory) throw LibraryLocationError(LibraryLocationError::Code::invalidFileName);
    return folder;
}

QString LibraryLocations::selectedID() const {
    const QString path = selectionPath();
    if (entryKind(path) == EntryKind::none) return defaultID;
    UniqueFd fd = openRegularForReading(path);
    // The file holds a short identifier; anything near a mebibyte is not a selection.
    const QByteArray bytes = readAtMost(fd.get(), 1 << 20);
    const std::optional<QString> id = decodeJsonString(bytes);
    if (!id || bytes.size() > (1 << 20)) throw LibraryLocationError(LibraryLocationError::Code::invalidSelection);
    // Called only for its checks: a selection naming a missing or unusable library throws here
    // instead of being returned.
    directory(*id);
    return *id;
}

void LibraryLocations::select(const QString& id) const {
    // Checking first means that an unusable identifier throws before the old selection is touched.
    directory(id);
    writeFileDurably(selectionPath(), encodeJsonString(id), true);
}

void LibraryLocations::recordRestoredSource(const QString& id, const QString& backupName) const {
    directory(id);
    writeFileDurably(restoredRoot() + QLatin1Char('/') + id + QStringLiteral(".source"),
                     encodeJsonString(truncateGraphemes(backupName, kSourceNameGraphemes)), true);
}

QList<LibraryLocation> LibraryLocations::all() const {
    QList<LibraryLocation> result;
    result.append({defaultID, QStringLiteral("기본 보관함"), root_});
    const QString restored = restoredRoot();
    if (!QFileInfo::exists(restored)) return result;
    const QStringList names = listDirectory(restored);
    for (const QString& name : names) {
        // The ".source" records lie beside the folders; their names fail this test.
        if (!parsesAsUuid(name)) continue;
        QString folder;
        // An entry that is a file or a symbolic link, or that vanished since the listing, is left
        // out and does not fail the whole list.
        try {
            folder = directory(name);
        } catch (const std::exception&) {
            continue;
        }
        if (!QFileInfo::exists(folder + QStringLiteral("/notebook.sqlite"))) continue;
        QDateTime created = QFileInfo(folder).birthTime();
        // Some file systems record no creation time; the year 1 stands in so that the library is
        // still listed.
        if (!created.isValid()) created = QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
        const std::optional<QString> source = recordedSource(restored + QLatin1Char('/') + name + QStringLiteral(".source"));
        result.append({name,
                       QStringLiteral("복원 · ") + (source ? *source + QStringLiteral(" · ") : QString()) +
                           formatTitleDate(created),
                       folder});
    }
    return result;
}

}  // namespace quillstone
