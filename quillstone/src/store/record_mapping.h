#pragma once

#include "db/database.h"
#include "store/records.h"

#include <optional>
#include <vector>

// Row mapping of the library records: each record maps its fields one to one
// onto the columns of the same names, in field order, so "SELECT t.*" rows and
// the explicit fetches below read alike. Inserting writes every column;
// updating rewrites every column of the row found by its key.
namespace quillstone {

// Readers of one row whose record columns start at `first`. A NULL in a
// required column or an unknown enumeration text throws db::DecodingError.
Project readProject(const db::Statement& row, int first = 0);
Work readWork(const db::Statement& row, int first = 0);
CaptureItem readItem(const db::Statement& row, int first = 0);
TransferJob readJob(const db::Statement& row, int first = 0);
Selection readSelection(const db::Statement& row, int first = 0);
StoreIdentity readIdentity(const db::Statement& row, int first = 0);
WorkDetails readWorkDetails(const db::Statement& row, int first = 0);

// Reads every row of a prepared statement whose record columns start at 0.
template <class Record>
std::vector<Record> readAll(db::Statement& statement, Record (*reader)(const db::Statement&, int)) {
    std::vector<Record> result;
    while (statement.step()) result.push_back(reader(statement, 0));
    return result;
}

// Reading by key: the row, or nothing.
std::optional<Project> fetchProject(const QString& id, db::Transaction& db);
std::optional<Work> fetchWork(const QString& id, db::Transaction& db);
std::optional<CaptureItem> fetchItem(const QString& id, db::Transaction& db);
std::optional<TransferJob> fetchJob(const QString& id, db::Transaction& db);
std::optional<Selection> fetchSelection(db::Transaction& db);
std::optional<StoreIdentity> fetchIdentity(db::Transaction& db);
std::optional<WorkDetails> fetchWorkDetails(const QString& workID, db::Transaction& db);

void insertRecord(const Project& record, db::Transaction& db);
void insertRecord(const Work& record, db::Transaction& db);
void insertRecord(const CaptureItem& record, db::Transaction& db);
void insertRecord(const TransferJob& record, db::Transaction& db);

void updateRecord(const Project& record, db::Transaction& db);
void updateRecord(const Work& record, db::Transaction& db);
void updateRecord(const CaptureItem& record, db::Transaction& db);
void updateRecord(const TransferJob& record, db::Transaction& db);
void updateRecord(const StoreIdentity& record, db::Transaction& db);

// Updates row 1 of the selection, inserting it when it does not exist yet.
void saveSelection(const Selection& record, db::Transaction& db);

// A project name or work title, trimmed; throws StoreError::invalidName
// unless it holds 1 to 200 characters, StoreError::nameTooLong when it does
// but is over 1,000 UTF-16 units.
QString validNameOrThrow(const QString& text);

}  // namespace quillstone
