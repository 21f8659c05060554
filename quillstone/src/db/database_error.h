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

// Throws the DatabaseError for result code `rc`, with the connection's
// extended code and message when there is a connection.
[[noreturn]] void throwSqliteError(sqlite3* db, int rc);

}  // namespace quillstone::db
