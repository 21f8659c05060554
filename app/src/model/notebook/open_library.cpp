/*
 * Opens a library folder in two steps: the constructor opens the database and the recognition
 * store over it, and openStorage() adds the image store later, over the same database. Database
 * errors, irregular files and links come out as a LibraryOpeningError whose sentence names the
 * folder; other file errors of the image store pass through unchanged. Both later stores refer to
 * the database, so it is built first and destroyed last.
 */
#include "model/notebook/open_library.h"

#include "db/database_error.h"
#include "db/database_files.h"
#include "model/notebook/library_ownership.h"
#include "recognition/ocr_store.h"
#include "storage/capture_storage.h"
#include "store/notebook_store.h"
#include "util/fs.h"
#include "util/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sqlite3.h>
#include <unistd.h>

namespace glimmerpad {

namespace {

// Whether a folder or file refuses writes (a read-only mount, folder or file).
bool refusesWrites(const QString& path)
{
    // QFile::encodeName gives the bytes that the system calls expect for a path.
    const QByteArray name = QFile::encodeName(path);
    // errno is read only after access() has failed, since a success leaves it undefined. A missing
    // path fails with ENOENT and does not count as refusing writes.
    return ::access(name.constData(), W_OK) != 0 && (errno == EROFS || errno == EACCES || errno == EPERM);
}

}  // namespace

bool heldByAnother(const quillstone::db::DatabaseError& error)
{
    return error.code() == SQLITE_BUSY || error.code() == SQLITE_LOCKED;
}

LibraryOpeningError::LibraryOpeningError(const QString& directory, const QString& cause, bool busy)
    : text_(QStringLiteral("보관함을 열지 못했습니다 (%1). ").arg(quillstone::isolatedName(directory)) + cause), busy_(busy)
{
}

bool OpenLibrary::takesWrites(const QString& directory)
{
    const QString database = QDir(directory).filePath(QStringLiteral("notebook.sqlite"));
    // The folder must take writes even when the file does, because SQLite creates its journal
    // beside the database. A database that does not exist yet refuses nothing: it will be created
    // in the folder.
    return !refusesWrites(directory) && (!QFileInfo::exists(database) || !refusesWrites(database));
}

OpenLibrary::OpenLibrary(QString directory, bool readOnly, bool waitForLocks)
    : directory_(std::move(directory)), readOnly_(readOnly)
{
    const QString path = QDir(directory_).filePath(QStringLiteral("notebook.sqlite"));
    if (const auto irregular = quillstone::db::firstIrregularDatabaseFile(path))
        throw LibraryOpeningError(
            directory_, QStringLiteral("‘%1’ 자리에 일반 파일이 아닌 항목이 있습니다. 그 항목을 옮기거나 지운 뒤 "
                                       "다시 열어 주세요.")
                            .arg(quillstone::isolatedName(QFileInfo(*irregular).fileName())));
    try {
        quillstone::db::OpenOptions options;
        // Both flags follow readOnly_, so a library is opened either for normal writing or as a
        // fixed file, never half of each.
        options.readOnly = readOnly_;
        options.immutable = readOnly_;
        options.waitForLocksWhileOpening = waitForLocks;
        store_ = std::make_unique<quillstone::NotebookStore>(path, options);
    } catch (const quillstone::db::DatabaseError& error) {
        // An existing database that fails with a read-only error here needed a write while
        // opening, so the sentence says that it would have to be rewritten. Every other cause
        // keeps the error's own description.
        if (readOnly_)
            throw LibraryOpeningError(
                directory_, error.isReadOnly()
                                ? QStringLiteral("폴더가 읽기 전용이고, 이 보관함은 이 버전에서 열려면 고쳐 써야 해서 열 수 없습니다.")
                                : error.description(),
                heldByAnother(error));
        // An access failure alone does not prove a read-only folder, so the file system is asked
        // as well. If it says that writes are taken, the error's own description is shown instead.
        const bool refused = error.isAccessFailure() && !takesWrites(directory_);
        throw LibraryOpeningError(directory_, refused ? QStringLiteral("폴더가 읽기 전용이라 보관함에 쓸 수 없습니다.")
                                                      : error.description(),
                                  heldByAnother(error));
    }
    // Only now is the file known to be a library: its modes are narrowed.
    narrowAcceptedLibrary(directory_);
    // If this throws, ~OpenLibrary() does not run, but the members already built are destroyed in
    // reverse order of declaration, so the database still goes last.
    ocrStore_ = std::make_unique<quillstone::OCRStore>(*store_);
}

OpenLibrary::~OpenLibrary()
{
    // The image store and the recognition store refer to the database.
    storage_.reset();
    ocrStore_.reset();
    store_.reset();
}

void OpenLibrary::openStorage()
{
    const QString assets = QDir(directory_).filePath(QStringLiteral("assets"));
    try {
        storage_ = std::make_unique<quillstone::CaptureStorage>(assets, *store_);
    } catch (const quillstone::FileError& error) {
        // Only a link gets a sentence of its own, as the person can put it right in the folder.
        if (error.code() != quillstone::FileError::Code::symbolicLink)
            throw;
        // The folder of the image store that is a link, named as the
        // person finds it in the library folder.
        QString linked = QStringLiteral("assets");
        // Looks for the link again to name it: the first match in this order wins, so a link at
        // originals gives "assets/originals". When assets itself is the link, the first pass stops
        // with the plain name, which also stays when no link is found.
        for (const char* name : {"pending", "originals", "quarantine", "imports"}) {
            if (quillstone::entryKind(assets) == quillstone::EntryKind::symlink)
                break;
            if (quillstone::entryKind(assets + QLatin1Char('/') + QLatin1String(name)) == quillstone::EntryKind::symlink) {
                linked += QLatin1Char('/') + QLatin1String(name);
                break;
            }
        }
        throw LibraryOpeningError(directory_,
                                  QStringLiteral("‘%1’ 자리에 링크가 있습니다. 보관함 안의 링크는 따라가지 않으니 "
                                                 "링크 대신 실제 폴더를 두고 다시 열어 주세요.")
                                      .arg(quillstone::isolatedName(linked)));
    }
}

}  // namespace glimmerpad
