#include "db/database_error.h"

#include <sqlite3.h>

namespace quillstone::db {

QString DatabaseError::description() const {
    return QStringLiteral("보관함 데이터베이스 오류: ") + message_;
}

DecodingError::DecodingError(QString what)
    : DatabaseError(SQLITE_MISMATCH, SQLITE_MISMATCH, QStringLiteral("저장된 값을 읽지 못했습니다 (%1).").arg(what)) {}

void throwSqliteError(sqlite3* db, int rc) {
    const int extended = db ? sqlite3_extended_errcode(db) : rc;
    const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    throw DatabaseError(rc & 0xff, extended, QString::fromUtf8(message));
}

}  // namespace quillstone::db
