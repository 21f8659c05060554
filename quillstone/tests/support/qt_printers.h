/*
 * Writes strings and byte arrays in quotes and lists as [a, b], through global overloads that
 * GoogleTest finds by argument-dependent lookup.
 */
#pragma once

// Lets GoogleTest print Qt strings readably in failure messages.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <ostream>

inline void PrintTo(const QString& value, std::ostream* out) { *out << '"' << value.toStdString() << '"'; }
inline void PrintTo(const QByteArray& value, std::ostream* out) { *out << '"' << value.toStdString() << '"'; }
inline void PrintTo(const QStringList& value, std::ostream* out) {
    *out << '[' << value.join(QStringLiteral(", ")).toStdString() << ']';
}
