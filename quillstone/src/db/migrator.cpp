/*
 * Brings a database's schema up to date by running the registered steps that its record table
 * lacks. migrate() reads the record once, then takes each missing step through the same cycle:
 * foreign keys off, one write transaction, foreign keys on. The body, the violation check and the
 * new record share that transaction, so a step is either done and recorded or neither. isCurrent()
 * answers from the same table without creating it.
 */
#include "db/migrator.h"

#include "db/database_error.h"

#include <sqlite3.h>
#include <stdexcept>

namespace quillstone::db {

namespace {

void ensureTable(Database& database) {
    database.write([](Transaction& tx) {
        tx.executeScript("CREATE TABLE IF NOT EXISTS applied_migrations (identifier TEXT NOT NULL PRIMARY KEY)");
    });
}

void setForeignKeys(sqlite3* db, bool on) {
    sqlite3_exec(db, on ? "PRAGMA foreign_keys = ON" : "PRAGMA foreign_keys = OFF", nullptr, nullptr, nullptr);
}

}  // namespace

// Registration order is execution order, and the identifier is the key in the record table. A
// second step of the same name would be taken for the first, so it is refused.
void Migrator::registerMigration(QString identifier, Body body) {
    for (const Step& step : steps_)
        if (step.identifier == identifier) throw std::logic_error("migration registered twice");
    steps_.push_back({std::move(identifier), std::move(body)});
}

QStringList Migrator::identifiers() const {
    QStringList result;
    for (const Step& step : steps_) result << step.identifier;
    return result;
}

// Creates the record table when it is missing, so this needs a writable database; isCurrent() does
// not.
QStringList Migrator::appliedIdentifiers(Database& database) {
    ensureTable(database);
    return database.read([](Transaction& tx) {
        QStringList result;
        Statement statement = tx.prepare("SELECT identifier FROM applied_migrations ORDER BY rowid");
        while (statement.step()) result << statement.text(0);
        return result;
    });
}

bool Migrator::isCurrent(Database& database) const {
    const QStringList applied = database.read([](Transaction& tx) {
        QStringList result;
        // Selecting from a missing table would fail at prepare, so the schema is asked first; no
        // table means nothing applied.
        Statement table = tx.prepare("SELECT count(*) FROM sqlite_schema WHERE type='table' AND name='applied_migrations'");
        if (!table.step() || table.integer(0) == 0) return result;
        Statement statement = tx.prepare("SELECT identifier FROM applied_migrations");
        while (statement.step()) result << statement.text(0);
        return result;
    });
    for (const Step& step : steps_)
        if (!applied.contains(step.identifier)) return false;
    return true;
}

QStringList Migrator::migrate(Database& database) const {
    const QStringList applied = appliedIdentifiers(database);
    QStringList ran;
    for (const Step& step : steps_) {
        if (applied.contains(step.identifier)) continue;
        // Foreign-key enforcement can only change outside a transaction.
        database.withConnection([](sqlite3* db) { setForeignKeys(db, false); });
        try {
            database.write([&](Transaction& tx) {
                step.body(tx);
                Statement check = tx.prepare("PRAGMA foreign_key_check");
                if (check.step())
                    throw DatabaseError(SQLITE_CONSTRAINT, SQLITE_CONSTRAINT_FOREIGNKEY,
                                        QStringLiteral("FOREIGN KEY constraint failed"));
                tx.execute("INSERT INTO applied_migrations (identifier) VALUES (?)", step.identifier);
            });
        } catch (const DatabaseError& error) {
            database.withConnection([](sqlite3* db) { setForeignKeys(db, true); });
            // SQLite's generic error from a step's own statements: the schema
            // holds what the step makes, or lacks what it changes.
            if (error.code() == SQLITE_ERROR)
                throw MigrationError(step.identifier, error);
            // Other codes, such as a full disk or the violation thrown above, go on with their
            // type unchanged.
            throw;
        } catch (...) {
            database.withConnection([](sqlite3* db) { setForeignKeys(db, true); });
            throw;
        }
        database.withConnection([](sqlite3* db) { setForeignKeys(db, true); });
        // With a, b and c registered and a recorded, the result is b, c. If c throws, b stays
        // applied but no list is returned.
        ran << step.identifier;
    }
    return ran;
}

}  // namespace quillstone::db
