/*
 * Opens a fresh SQLite connection for each call and closes it before returning, so no handle or
 * lock is held between calls. Reads turn an error into no rows, which a caller cannot tell from an
 * empty result. The waiting query builds on this by simply reading again.
 */
#include "library_query.h"

#include "desktop_client.h"
#include "time_scale.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <sqlite3.h>

namespace glimmerpad::testing {

std::vector<QVariantList> queryLibrary(const QString& path, const QString& sql) {
    std::vector<QVariantList> rows;
    if (path.isEmpty() || !QFileInfo::exists(path)) return rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it must be closed too.
        sqlite3_close(db);
        return rows;
    }
    sqlite3_busy_timeout(db, quillstone::testing::scaled(2000));
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QVariantList row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                switch (sqlite3_column_type(statement, i)) {
                case SQLITE_INTEGER: row.append(QVariant::fromValue(sqlite3_column_int64(statement, i))); break;
                case SQLITE_NULL: row.append(QVariant()); break;
                // Floating-point values and blobs come here as well: a stored 1.5 is returned as
                // the string "1.5".
                default:
                    row.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, i))));
                }
            }
            rows.push_back(row);
        }
    }
    // Finalized before the close, which SQLite refuses while a statement is open; a null statement
    // is allowed.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

bool removeItemElsewhere(const QString& path, const QString& itemID, bool deleteRow) {
    sqlite3* db = nullptr;
    bool done = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    if (done) {
        sqlite3_busy_timeout(db, quillstone::testing::scaled(2000));
        const QString change = deleteRow ? QStringLiteral("DELETE FROM items") : QStringLiteral("UPDATE items SET isTrashed = 1");
        const QString sql = change + QStringLiteral(" WHERE id = '") + itemID + QStringLiteral("'");
        // An unknown id is no SQL error but changes 0 rows, so the count decides too.
        done = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK &&
               sqlite3_changes(db) == 1;
    }
    sqlite3_close(db);
    return done;
}

QString libraryDatabase(const QString& folder) {
    const QString own = QDir(folder).filePath(QStringLiteral("notebook.sqlite"));
    if (QFileInfo::exists(own)) return own;
    QDirIterator files(folder, {"notebook.sqlite"}, QDir::Files, QDirIterator::Subdirectories);
    return files.hasNext() ? files.next() : QString();
}

std::vector<QVariantList> queryLibraryUntil(const std::function<QString()>& path, const QString& sql,
                                            const std::function<bool(const std::vector<QVariantList>&)>& done,
                                            int milliseconds) {
    std::vector<QVariantList> rows;
    // `path` is called on every attempt, so the database may appear during the wait. The
    // assignment inside the condition keeps the last rows for the return, also after a timeout.
    waitFor([&] { return done(rows = queryLibrary(path(), sql)); }, milliseconds);
    return rows;
}

}  // namespace glimmerpad::testing
