/*
 * Wraps one SQLite statement: bind values, step through rows, read columns by type. Failed SQLite
 * calls go through throwSqliteError, while a stored value of an unexpected kind becomes a
 * DecodingError naming its column. Columns may be read only while step() has returned true. The
 * optional readers turn NULL into none and leave the rest to their required counterparts, so a
 * wrong kind still throws there.
 */
#include "db/statement.h"

#include "db/database_error.h"
#include "util/date_text.h"
#include "util/identifiers.h"

#include <sqlite3.h>

namespace quillstone::db {

// Resets but does not finalize: the statement outlives this handle and belongs to whoever prepared
// it. A handle that was moved from holds null and does nothing.
Statement::~Statement() {
    if (stmt_) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
}

void Statement::check(int rc) const {
    if (rc != SQLITE_OK) throwSqliteError(sqlite3_db_handle(stmt_), rc);
}

Statement& Statement::bind(int index, std::nullptr_t) {
    check(sqlite3_bind_null(stmt_, index));
    return *this;
}

Statement& Statement::bind(int index, const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes now; `utf8` is gone when this method returns,
    // before the statement is stepped.
    check(sqlite3_bind_text(stmt_, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    check(sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

Statement& Statement::bind(int index, double value) {
    check(sqlite3_bind_double(stmt_, index, value));
    return *this;
}

// Dates are stored as text, which date() later requires and parses back.
Statement& Statement::bind(int index, const QDateTime& value) { return bind(index, formatDate(value)); }

Statement& Statement::bind(int index, const QByteArray& value) {
    check(sqlite3_bind_blob64(stmt_, index, value.constData(), static_cast<sqlite3_uint64>(value.size()),
                              SQLITE_TRANSIENT));
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throwSqliteError(sqlite3_db_handle(stmt_), rc);
}

int Statement::run() {
    // Rows are discarded, but stepping must go on until SQLITE_DONE for the statement to finish
    // its work.
    while (step()) {
    }
    // SQLite keeps this count per connection for the latest INSERT, UPDATE or DELETE, so it means
    // something only after one of those.
    return sqlite3_changes(sqlite3_db_handle(stmt_));
}

int Statement::columnCount() const { return sqlite3_column_count(stmt_); }

QString Statement::columnName(int column) const {
    return QString::fromUtf8(sqlite3_column_name(stmt_, column));
}

bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

void Statement::requireValue(int column) const {
    if (isNull(column)) throw DecodingError(QStringLiteral("NULL in %1").arg(columnName(column)));
}

// The readers below ask for a column's type once and read its value with it.
namespace {

std::string_view textBytes(sqlite3_stmt* stmt, int column) {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    // The order matters: sqlite3_column_text may convert the value to UTF-8, and the byte count
    // must be that of the converted text. The view points into SQLite's memory and ends with the
    // next step or reset, so callers copy or parse it at once.
    return {data, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column))};
}

}  // namespace

QString Statement::text(int column) const {
    // The type is asked before the value is read, because a conversion by SQLite can make the
    // reported type undefined.
    const int type = sqlite3_column_type(stmt_, column);
    if (type == SQLITE_NULL) throw DecodingError(QStringLiteral("NULL in %1").arg(columnName(column)));
    if (type != SQLITE_TEXT) throw DecodingError(QStringLiteral("not text in %1").arg(columnName(column)));
    const std::string_view bytes = textBytes(stmt_, column);
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::optional<QString> Statement::optionalText(int column) const {
    if (isNull(column)) return std::nullopt;
    return text(column);
}

std::int64_t Statement::integer(int column) const {
    const int type = sqlite3_column_type(stmt_, column);
    if (type == SQLITE_NULL) throw DecodingError(QStringLiteral("NULL in %1").arg(columnName(column)));
    if (type != SQLITE_INTEGER)
        throw DecodingError(QStringLiteral("not an integer in %1").arg(columnName(column)));
    return sqlite3_column_int64(stmt_, column);
}

std::optional<std::int64_t> Statement::optionalInteger(int column) const {
    if (isNull(column)) return std::nullopt;
    return integer(column);
}

double Statement::real(int column) const {
    // Only NULL is refused, so a whole number stored as INTEGER 3 reads as 3.0.
    requireValue(column);
    return sqlite3_column_double(stmt_, column);
}

// Any non-zero integer is true, so 2 reads as true although bind writes just 0 and 1.
bool Statement::boolean(int column) const { return integer(column) != 0; }

QDateTime Statement::date(int column) const {
    const int type = sqlite3_column_type(stmt_, column);
    if (type == SQLITE_NULL) throw DecodingError(QStringLiteral("NULL in %1").arg(columnName(column)));
    if (type != SQLITE_TEXT) throw DecodingError(QStringLiteral("not text in %1").arg(columnName(column)));
    const auto parsed = parseDate(textBytes(stmt_, column));
    if (!parsed) throw DecodingError(QStringLiteral("bad date in %1").arg(columnName(column)));
    return *parsed;
}

std::optional<QDateTime> Statement::optionalDate(int column) const {
    if (isNull(column)) return std::nullopt;
    return date(column);
}

QByteArray Statement::blob(int column) const {
    // NULL gives an empty array here instead of an error, so a caller that must tell it from a
    // zero-length blob has to ask isNull().
    if (isNull(column)) return {};
    const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    return QByteArray(data, sqlite3_column_bytes(stmt_, column));
}

}  // namespace quillstone::db
