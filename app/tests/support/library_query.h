#pragma once

// Reads a library database the way a second program does while the
// application runs: read-only, waiting for its writer's lock.
#include <QString>
#include <QVariantList>
#include <functional>
#include <vector>

namespace glimmerpad::testing {

// Rows of a read-only query of the database at `path` (empty on any error,
// also when the file is not there yet).
std::vector<QVariantList> queryLibrary(const QString& path, const QString& sql);

// Removes an item as a second program writing the library does, on its own
// connection: trashes it, or with `deleteRow` deletes its row. True when the
// change was committed.
bool removeItemElsewhere(const QString& path, const QString& itemID, bool deleteRow);

// The library database below `folder`: its own "notebook.sqlite" before any
// other found below it; empty while there is none.
QString libraryDatabase(const QString& folder);

// Re-reads the query until `done` holds for its rows or the scaled deadline
// passes (see waitFor); the rows last read.
std::vector<QVariantList> queryLibraryUntil(const std::function<QString()>& path, const QString& sql,
                                            const std::function<bool(const std::vector<QVariantList>&)>& done,
                                            int milliseconds = 15000);

}  // namespace glimmerpad::testing
