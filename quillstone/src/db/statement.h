#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <string_view>

struct sqlite3_stmt;

namespace quillstone::db {

// One prepared statement of a transaction. Parameters are 1-based, columns
// 0-based, as in SQLite. The statement is reset and its bindings cleared when
// this handle goes away, so a cached statement can be used again.
class Statement {
public:
    explicit Statement(sqlite3_stmt* statement) : stmt_(statement) {}
    ~Statement();
    Statement(Statement&& other) noexcept : stmt_(other.stmt_) { other.stmt_ = nullptr; }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& operator=(Statement&&) = delete;

    Statement& bind(int index, std::nullptr_t);
    Statement& bind(int index, const QString& value);
    Statement& bind(int index, const char* value) { return bind(index, QString::fromUtf8(value)); }
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
    Statement& bind(int index, double value);
    Statement& bind(int index, const QDateTime& value);  // stored UTC date text
    Statement& bind(int index, const QByteArray& value); // blob
    template <class T>
    Statement& bind(int index, const std::optional<T>& value) {
        if (value) return bind(index, *value);
        return bind(index, nullptr);
    }

    // Binds the arguments to parameters 1, 2, 3...
    template <class... Args>
    Statement& bindAll(const Args&... args) {
        int index = 0;
        (bind(++index, args), ...);
        return *this;
    }

    // Advances to the next row; false when the statement is done.
    bool step();
    // Runs the statement to its end and returns the number of changed rows.
    int run();

    int columnCount() const;
    QString columnName(int column) const;
    bool isNull(int column) const;

    // Reading a required value from NULL, or a value of the wrong kind, throws DecodingError.
    QString text(int column) const;
    std::optional<QString> optionalText(int column) const;
    std::int64_t integer(int column) const;
    std::optional<std::int64_t> optionalInteger(int column) const;
    double real(int column) const;
    bool boolean(int column) const;
    QDateTime date(int column) const;
    std::optional<QDateTime> optionalDate(int column) const;
    QByteArray blob(int column) const;

    sqlite3_stmt* handle() const { return stmt_; }

private:
    void check(int rc) const;
    void requireValue(int column) const;

    sqlite3_stmt* stmt_;
};

}  // namespace quillstone::db
