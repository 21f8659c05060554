/*
 * Gives the store tests a library in memory and shortcuts for reading, changing and checking it.
 * Content goes in through the store's own calls, while capture tickets, image rows, delivery
 * records, bundle members and manual jobs are written with plain SQL, so a test can set up states
 * that no single store call produces. A typical test builds a project and work, adds captures,
 * finalizes an item or inserts a job, runs the store call under test, then reads the outcome back.
 * The fixture functions all share its one store, so the order of calls within a test matters.
 */
#pragma once

#include "db/database.h"
#include "db/database_error.h"
#include "util/identifiers.h"
#include "util/text.h"

#include <QFile>
#include "store/notebook_store.h"

#include <QString>
#include <cstdint>
#include <gtest/gtest.h>

namespace storetest {

using namespace quillstone;

// Reads the first column of the first row as a number, or -1 when the query returns no row. A null
// `arg` means the SQL has no placeholder and nothing is bound; an empty but non-null string is
// still bound.
inline std::int64_t scalar(NotebookStore& store, const char* sql, const QString& arg = {}) {
    return store.database().read([&](db::Transaction& tx) {
        db::Statement s = tx.prepare(sql);
        if (!arg.isNull()) s.bindAll(arg);
        if (!s.step()) return std::int64_t(-1);
        return s.integer(0);
    });
}

// The text form of `scalar`. A null string comes back both for no row and for a NULL column, so a
// test that must tell these apart needs another query.
inline QString text(NotebookStore& store, const char* sql, const QString& arg = {}) {
    return store.database().read([&](db::Transaction& tx) {
        db::Statement s = tx.prepare(sql);
        if (!arg.isNull()) s.bindAll(arg);
        if (!s.step()) return QString();
        return s.isNull(0) ? QString() : s.text(0);
    });
}

// Runs one statement in its own write transaction, binding `args` in placeholder order. It goes
// straight to the tables, so the checks and follow-up work of the store's methods do not run.
template <class... Args>
inline void exec(NotebookStore& store, const char* sql, const Args&... args) {
    store.database().write([&](db::Transaction& tx) { tx.execute(sql, args...); });
}

// Runs `fn` and expects it to throw exactly `expected`.
template <class F>
void expectStoreError(F&& fn, const StoreError& expected) {
    try {
        fn();
        // Reached only when `fn` returned normally. The failure is not fatal, so the test carries
        // on with its next step. An exception of another type is not caught here and leaves the
        // helper.
        ADD_FAILURE() << "expected " << expected.description().toStdString();
    } catch (const StoreError& error) {
        EXPECT_TRUE(error == expected) << "got code " << static_cast<int>(error.code()) << " id "
                                       << error.identifier().toStdString() << ", expected code "
                                       << static_cast<int>(expected.code());
    }
}

inline StoreError code(StoreError::Code c) { return StoreError(c); }

}  // namespace storetest

namespace storetest {

// A library in memory with helpers that write the rows other areas own
// (capture tickets, image assets, delivery records and members).
class StoreFixture : public ::testing::Test {
protected:
    // GoogleTest constructs a new fixture object for each test, so each one starts with its own
    // database and no rows from another test.
    NotebookStore store{QStringLiteral(":memory:")};

    static Destination destination(DeliveryPolicy policy = DeliveryPolicy::onFinalization) {
        return Destination{"C-1", "O-1", "T-1", "P-1", policy};
    }

    // A capture item with a stored image in `assetStatus` ("ready", "pending",
    // "missing"); its ticket is `ticketStatus`.
    CaptureItem capture(const QString& workID, const QString& note = QStringLiteral("note"),
                        const QString& assetStatus = QStringLiteral("ready"),
                        const QString& ticketStatus = QStringLiteral("ready")) {
        // The asset ID is made first because three rows must agree on it: the item refers to it,
        // the ticket uses it as its own ID, and the image row is stored under it.
        const QString assetID = newIdentifier();
        // The returned item is the value from this call, taken before the ticket and image rows
        // exist. Later changes to the stored item do not show in it.
        CaptureItem item = store.addItem(workID, SourceKind::capture, note, assetID);
        ticket(assetID, item.id, workID, ticketStatus);
        exec(store,
             "INSERT INTO image_assets (id, sha256, width, height, byteCount, status) VALUES (?, 'ab', 1, 1, 1, ?)",
             assetID, assetStatus);
        return item;
    }

    void ticket(const QString& id, const QString& itemID, const QString& workID, const QString& status) {
        exec(store,
             "INSERT INTO capture_tickets (id, itemID, workID, attachesToNote, status, createdAt) "
             "VALUES (?, ?, ?, 0, ?, '2026-01-01 00:00:00.000')",
             id, itemID, workID, status);
    }

    // Adds the delivery record of a job, with no attempts counted. `mutationStarted` is the value
    // that decides whether an interrupted or trashed job may be dropped or must be treated as
    // unknown.
    void record(const QString& jobID, bool mutationStarted, const std::optional<QString>& errorCode = std::nullopt,
                const std::optional<QString>& nextAttemptAt = std::nullopt) {
        exec(store,
             "INSERT INTO delivery_records (jobID, planJSON, uploadsJSON, attemptCount, nextAttemptAt, errorCode, "
             "mutationStarted, createdAt) VALUES (?, '{}', '[]', 0, ?, ?, ?, '2026-01-01 00:00:00.000')",
             jobID, nextAttemptAt, errorCode, mutationStarted);
    }

    void member(const QString& jobID, const QString& itemID) {
        exec(store, "INSERT INTO delivery_members (jobID, itemID) VALUES (?, ?)", jobID, itemID);
    }

    // A job of another intent (as the delivery engine makes them) for `itemID`.
    QString manualJob(const QString& itemID, TransferState state, bool restored = false) {
        // The new ID is also part of the intent, so several manual jobs of one item have different
        // intents and `automaticJob` does not pick them up.
        const QString id = newIdentifier();
        exec(store,
             "INSERT INTO transfer_jobs (id, itemID, intent, sourceRevision, snapshotJSON, state, restored) "
             "VALUES (?, ?, ?, 1, '{}', ?, ?)",
             id, itemID, QStringLiteral("manual:") + id, rawValue(state), restored);
        return id;
    }

    void setState(const QString& jobID, TransferState state) {
        exec(store, "UPDATE transfer_jobs SET state=? WHERE id=?", rawValue(state), jobID);
    }

    std::optional<TransferJob> job(const QString& jobID) {
        for (const TransferJob& j : store.jobs())
            if (j.id == jobID) return j;
        return std::nullopt;
    }

    std::optional<TransferJob> automaticJob(const QString& itemID) {
        for (const TransferJob& j : store.jobs())
            if (j.itemID == itemID && j.intent == QLatin1String(TransferJob::automaticCreate)) return j;
        return std::nullopt;
    }

    // Throws std::bad_optional_access when the job is gone, which fails the test instead of
    // comparing a made-up state.
    TransferState stateOf(const QString& jobID) { return job(jobID).value().state; }

    // An empty result means either that the job has no record or that its record has no error
    // code.
    std::optional<QString> recordError(const QString& jobID) {
        return store.database().read([&](db::Transaction& tx) -> std::optional<QString> {
            db::Statement s = tx.prepare("SELECT errorCode FROM delivery_records WHERE jobID=?");
            s.bindAll(jobID);
            if (!s.step()) return std::nullopt;
            return s.optionalText(0);
        });
    }

    std::optional<QString> recordNextAttempt(const QString& jobID) {
        return store.database().read([&](db::Transaction& tx) -> std::optional<QString> {
            db::Statement s = tx.prepare("SELECT nextAttemptAt FROM delivery_records WHERE jobID=?");
            s.bindAll(jobID);
            if (!s.step()) return std::nullopt;
            return s.optionalText(0);
        });
    }

    // A project with one selected work.
    struct ProjectWork {
        Project project;
        Work work;
    };
    // Creates a project, selects it and returns it with its first work. Each call moves the
    // selection, so after several calls the last project is the selected one.
    ProjectWork library(const QString& name = QStringLiteral("p"),
                    const std::optional<Destination>& dest = destination()) {
        Project project = store.createProject(name, dest);
        const Selection selection = store.selectProject(project.id, std::nullopt, false);
        // `project` was read before the selection was made, so the chosen work is copied in by
        // hand to keep the returned value in step with the store.
        project.lastActiveWorkID = selection.workID;
        Work work = store.works(project.id).at(0);
        return {project, work};
    }

    // Puts a project in the trash by its row alone. Unlike `trashProject`, this settles no jobs
    // and chooses no new selection, which isolates how other calls treat a trashed parent.
    void trashProjectRow(const QString& projectID) {
        exec(store, "INSERT INTO project_trash (projectID, deletedAt) VALUES (?, '2026-01-01 00:00:00.000')",
             projectID);
    }

    QStringList itemIDs(const QString& workID) {
        QStringList ids;
        for (const CaptureItem& item : store.items(workID)) ids << item.id;
        return ids;
    }

    std::int64_t positionOf(const QString& itemID) { return store.item(itemID).position; }
};

}  // namespace storetest
