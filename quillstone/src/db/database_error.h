#pragma once

#include "util/error.h"

#include <QString>

struct sqlite3;

namespace quillstone::db {

// A failure reported by SQLite: its primary and extended result codes and its
// message. Constraint violations, a full disk or a corrupt file surface as this.
class DatabaseError : public Error {
public:
    DatabaseError(int code, int extendedCode, QString message)
        : code_(code), extendedCode_(extendedCode), message_(std::move(message)) {}

    int code() const { return code_; }
    int extendedCode() const { return extendedCode_; }
    const QString& message() const { return message_; }
    QString description() const override;
    // The file or its folder could not be opened or written (permissions,
    // a read-only mount), as opposed to a damaged file or a full disk.
    bool isAccessFailure() const;
    // The connection or the file takes no writes.
    bool isReadOnly() const;

private:
    int code_;
    int extendedCode_;
    QString message_;
};

// A stored value that does not have the expected kind or form (a NULL in a
// required column, an enumeration text outside its raw values, a bad date).
class DecodingError : public DatabaseError {
public:
    explicit DecodingError(QString what);
    QString description() const override;
};

// A migration step that the database's schema contradicts (SQLite's generic
// error inside the step: what the step makes is there already although the
// record of applied steps lacks it, or what it changes is missing). Keeps the
// codes of the failure; says which step and why in Korean.
class MigrationError : public DatabaseError {
public:
    MigrationError(QString identifier, const DatabaseError& cause);
    const QString& identifier() const { return identifier_; }
    QString description() const override;

private:
    QString identifier_;
};

// Throws the DatabaseError for result code `rc`, with the connection's
// extended code and message when there is a connection.
[[noreturn]] void throwSqliteError(sqlite3* db, int rc);

}  // namespace quillstone::db
