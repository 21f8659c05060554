/*
 * Turns SQLite result codes into exceptions, and those exceptions into Korean sentences for a
 * person. throwSqliteError builds a DatabaseError from a raw result code and, when there is one,
 * the connection's own details; description() then picks its sentence by the primary code. The two
 * derived errors hand their codes to the base, so isAccessFailure() and isReadOnly() answer for
 * them as well, but each words its own description.
 */
#include "db/database_error.h"

#include <sqlite3.h>

namespace quillstone::db {

// SQLite's own message is English and names its internals: a person reads
// what happened to the library instead, by the primary result code.
QString DatabaseError::description() const {
    switch (code_) {
    case SQLITE_READONLY: return QStringLiteral("보관함이 읽기 전용이라 저장할 수 없습니다. 폴더의 쓰기 권한을 확인해 주세요.");
    case SQLITE_CANTOPEN:
        return QStringLiteral("보관함 파일을 열 수 없습니다. 폴더가 있는지, 쓰기 권한이 있는지 확인해 주세요.");
    case SQLITE_PERM:
    case SQLITE_AUTH: return QStringLiteral("보관함 파일에 접근할 권한이 없습니다.");
    case SQLITE_FULL: return QStringLiteral("디스크 공간이 부족해 보관함에 저장하지 못했습니다.");
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: return QStringLiteral("보관함 파일이 손상되었거나 글리머패드 보관함이 아닙니다.");
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return QStringLiteral("다른 프로그램이 보관함을 사용하고 있습니다. 잠시 뒤 다시 시도해 주세요.");
    case SQLITE_IOERR: return QStringLiteral("디스크에서 보관함을 읽거나 쓰지 못했습니다.");
    case SQLITE_NOMEM: return QStringLiteral("메모리가 부족해 보관함 작업을 마치지 못했습니다.");
    case SQLITE_CONSTRAINT: return QStringLiteral("보관함의 기록이 맞지 않아 저장하지 못했습니다.");
    default: return QStringLiteral("보관함 데이터베이스 오류가 발생했습니다. (코드 %1)").arg(extendedCode_);
    }
}

bool DatabaseError::isAccessFailure() const {
    return code_ == SQLITE_CANTOPEN || code_ == SQLITE_READONLY || code_ == SQLITE_PERM;
}

bool DatabaseError::isReadOnly() const { return code_ == SQLITE_READONLY; }

DecodingError::DecodingError(QString what)
    : DatabaseError(SQLITE_MISMATCH, SQLITE_MISMATCH, QStringLiteral("저장된 값을 읽지 못했습니다 (%1).").arg(what)) {}

// The base switch has no case for SQLITE_MISMATCH and would show just the number, so the message
// with its detail is shown instead.
QString DecodingError::description() const { return QStringLiteral("보관함 데이터베이스 오류: ") + message(); }

MigrationError::MigrationError(QString identifier, const DatabaseError& cause)
    : DatabaseError(cause.code(), cause.extendedCode(), cause.message()), identifier_(std::move(identifier)) {}

QString MigrationError::description() const {
    return QStringLiteral("보관함의 구조가 변경 기록(%1 단계)과 맞지 않아 이 버전에 맞게 고치지 못했습니다. "
                          "다른 프로그램이 보관함 파일을 바꿨을 수 있습니다.")
        .arg(identifier_);
}

void throwSqliteError(sqlite3* db, int rc) {
    const int extended = db ? sqlite3_extended_errcode(db) : rc;
    const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // The low byte of an extended code is its primary code: 266 (SQLITE_IOERR_READ) & 0xff gives
    // 10, SQLITE_IOERR, which the switch in description() can match. The text is copied into a
    // QString because SQLite owns the buffer and may overwrite it on the next call.
    throw DatabaseError(rc & 0xff, extended, QString::fromUtf8(message));
}

}  // namespace quillstone::db
